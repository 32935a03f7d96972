// A PID regulator for the motion loops (the board runs its own; the program keeps
// these for tuning on the Pi side).
#pragma once

namespace qxrobot {

class Regulator {
 public:
  Regulator();
  virtual ~Regulator() = default;
  double getLastUpdateTime() const { return lastUpdateTime; }
  void setLastUpdateTime(double t) { lastUpdateTime = t; }

 protected:
  double lastUpdateTime;
};

class PIDRegulator : public Regulator {
 public:
  PIDRegulator(float iGain, float dGain, float pGain, float iMax, float iMin);
  virtual float update(float desired, float current, float dt_ms);
  // 0 when either argument is not a number (the state is then left alone).
  virtual float update(float error, float dt_ms);
  // Over the milliseconds since the last update.
  virtual float update(float error);
  virtual void reset();

  float getPGain() const { return pGain; }
  void setPGain(float g) { pGain = g; }
  float getIGain() const { return iGain; }
  void setIGain(float g) { iGain = g; }
  float getDGain() const { return dGain; }
  void setDGain(float g) { dGain = g; }
  float getPTermLast() const { return pTermLast; }
  float getITermLast() const { return iTermLast; }
  float getDTermLast() const { return dTermLast; }

 private:
  float iGain, dGain, pGain;
  float dState = 0, iState = 0;
  float iMax, iMin;
  float dTermLast = 0, pTermLast = 0, iTermLast = 0;
};

}  // namespace qxrobot
