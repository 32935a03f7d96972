// What the main loop takes each pass from the main beacon reader and the camera, and
// the robot commands of the host.
#pragma once

#include <cstdint>

#include "realsense/realsense.h"

namespace qxrobot {

extern bool mainNimbetUpdated;
extern RealsenseItem* realsenseItem;  // null without a camera

// Yaw in degrees to decidegrees 0..3599: x 10 truncated toward zero, negatives + 3600,
// a full turn (3600) is 0.
uint16_t yawToDecidegrees(double yawDeg);

// True when a new position or a new yaw was taken from the main reader.
bool processNimbetData();
void processRealsenseData();
// Handles a 64-byte robot command record; returns the prompt it asked to play, or null.
const char* handleRobotCommand(const uint8_t* record);
void pauseRealsense();

// Start values: no update pending, every prompt playable, no camera pose used yet.
void robot_data_init();

}  // namespace qxrobot
