// What the robot program needs from the calibration and sensor core, not built yet.
// Placeholders: no calibration ever runs and the position filter takes nothing.
#pragma once

namespace qxrobot {

inline bool isCalibrationMode() { return false; }
inline void calibrationService() {}
inline void process_robot_calibrate_message() {}

struct SensorCore {
  static void setNimbetPos(float x, float y, float z, bool ok) {
    (void)x;
    (void)y;
    (void)z;
    (void)ok;
  }
  static void setNimbetAngle(float yawDegrees) { (void)yawDegrees; }
};

}  // namespace qxrobot
