#include "main/pid_regulator.h"

#include <cmath>

#include "main/localtime.h"

namespace qxrobot {

Regulator::Regulator() : lastUpdateTime(getCurrentTimeSec()) {}

PIDRegulator::PIDRegulator(float iGain_, float dGain_, float pGain_, float iMax_, float iMin_)
    : iGain(iGain_), dGain(dGain_), pGain(pGain_), iMax(iMax_), iMin(iMin_) {}

float PIDRegulator::update(float desired, float current, float dt_ms) { return update(desired - current, dt_ms); }

float PIDRegulator::update(float error, float dt_ms) {
  if (std::isnan(error) || std::isnan(dt_ms)) return 0;
  iState += error * dt_ms / 1000.0f;
  if (iState > iMax) iState = iMax;
  if (iState < iMin) iState = iMin;
  const float dTerm = dt_ms == 0 ? 0.0f : dGain * (error - dState) * 1000.0f / dt_ms;
  dState = error;
  pTermLast = pGain * error;
  iTermLast = iGain * iState;
  dTermLast = dTerm;
  lastUpdateTime = getCurrentTimeSec();
  return pTermLast + dTermLast + iTermLast;
}

float PIDRegulator::update(float error) {
  return update(error, static_cast<float>((getCurrentTimeSec() - lastUpdateTime) * 1000.0));
}

void PIDRegulator::reset() {
  dState = 0;
  iState = 0;
}

}  // namespace qxrobot
