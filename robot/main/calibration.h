// The robot's self-calibration as the Pi sequences it: the IMU stage, then the driving
// stage, each announced by a prompt and started on the motors board by robot command 24;
// the board's calibration telemetry (pages 5 and 6) logged as CSV files on the flash
// drive. Runs in the main thread; the stop from a beacon reader and the mode query are
// serialised with it by the calibration lock (lock_order.h, level 4).
#pragma once

#include <cstdint>

namespace qxrobot {

enum RobotCalibrationStage : uint8_t { rcalNone = 0, rcalIMU = 1, rcalDriving = 2 };
enum CalFileMode : uint8_t { cfmNone = 0, cfmLeft = 1, cfmRight = 2, cfmDriving = 3 };

// Start values: no stage, no logs open, no request seen.
void calibration_init();
// Robot command 24: starts the IMU stage unless a request came less than 2 s ago.
void process_robot_calibrate_message();
// Each main-loop pass: a scheduled stage, a due stage command.
void calibrationService();
bool isCalibrationMode();
RobotCalibrationStage calibrationStage();
// Telemetry pages 5 and 6, from the byte after the page type (63 bytes).
void process_calibration_telemetry(const uint8_t* page);
void process_calibration_telemetry2(const uint8_t* page);
// Closes the path-driving log (a stop from the beacon).
void calibration2_stop();

}  // namespace qxrobot
