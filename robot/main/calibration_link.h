// What the robot program needs from the calibration and sensor core, not built yet.
// Placeholders: no calibration ever runs, its telemetry pages are ignored and the
// position filter takes nothing.
#pragma once

#include <cstdint>

namespace qxrobot {

inline bool isCalibrationMode() { return false; }
// Stops the driving calibration (a stop command from the beacon).
inline void calibration2_stop() {}
inline void calibrationService() {}
inline void process_robot_calibrate_message() {}
// Calibration telemetry pages 5 and 6, given from the byte after the page type.
inline void process_calibration_telemetry(const uint8_t* page) { (void)page; }
inline void process_calibration_telemetry2(const uint8_t* page) { (void)page; }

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
