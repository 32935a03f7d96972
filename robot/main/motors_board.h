// The link to the motors and odometry board through the positioning API library: the
// port check each second, the per-pass service that sends the pending records and the
// settings pages, the telemetry read and the lidar read. Main thread only; the records
// it sends are filled by the setters of motors_data.h.
#pragma once

#include <cstdint>

#include "main/api_records.h"

namespace qxrobot {

constexpr uint8_t MOTORS_BOARD_ADDRESS = 255;

// Start values of the link: no port, no transfer tried yet, no buttons sent.
void motors_link_init();
bool motorsPortOpened();
// Each second: drops a port no longer typed as motors, or opens the first that is.
void motors_board_check();
// Each pass: the board version, the pending records, the page transfers, the buttons.
void motors_board_service();
// Reads one telemetry page and handles it; false without a port or on failure.
bool motors_read_robot_telemetry();
bool motors_lidars_read(QuorvantixRobotQ7Lidars* lidars);

// The motion control the phone's direction buttons ask for: move type 3 for bit 0x08,
// else 2 for 0x20, 0 for 0x02, 1 for 0x80 (mode 1); mode 0 when none is pressed.
QuorvantixMotorsSettings motorsButtonsMotion(uint8_t flags);

// The obstacle prompt during a movement: due 0.2 s after an obstacle comes up, then
// every 10 s while it stays; no movement (255) or no alarm forgets it.
struct ObstaclePrompt {
  bool present = false;
  double at = 0;
  bool due(uint8_t curMovement, uint8_t alarmDir, double now);
};

// One 64-byte telemetry page by its type byte (motors_telemetry.cpp).
void motors_handle_telemetry_page(const uint8_t* page);
// Forgets any obstacle (start values of the page handlers).
void motors_telemetry_reset();

}  // namespace qxrobot
