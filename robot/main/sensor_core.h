// The robot's position filter: every position and yaw of the main beacon, a straight-
// line fit over the last two seconds of positions, and the robot centre 0.3 m ahead of
// the beacon along the yaw. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxrobot {

struct MovePoint {
  double x = 0, y = 0;
};
struct MovePointT {
  MovePoint p;
  double t = 0;
};

class SensorCore {
 public:
  static constexpr size_t FILTER_SIZE = 250;

  // x, y, z in metres.
  void setNimbetPos(float x, float y, float z, bool ok);
  void setNimbetAngle(float yawDegrees);

  MovePoint nimbetXY_filtered() const { return filtered_; }
  MovePoint robotXY_filtered() const { return robot_; }
  uint32_t nimbetPosCounter() const { return counter_; }
  double usUpdateTime() const { return updateTime_; }
  bool nimbetPosOk() const { return posOk_; }

 private:
  MovePoint fit(const MovePoint& latest, double now) const;
  void updateCentre();

  MovePointT nimbetFilter_[FILTER_SIZE];
  size_t nimbet_filter_size_ = 0;
  size_t nimbet_filter_pos_ = 0;  // where the next sample goes
  MovePoint nimbetXY_;
  float nimbetZ_ = 0;
  float nimbetAngleZ_ = 0;
  bool posOk_ = false;
  MovePoint filtered_, robot_;
  uint32_t counter_ = 0;
  double updateTime_ = 0;
};

extern SensorCore sensors;

}  // namespace qxrobot
