// What the main loop and the lidars need from the motors-board link, not built yet.
// Placeholders: without the API library no port is ever opened, so every step is
// skipped and every read fails.
#pragma once

#include "main/api_records.h"

namespace qxrobot {

inline void motors_board_check() {}
inline void motors_board_service() {}
inline bool motors_read_robot_telemetry() { return false; }
inline bool motors_lidars_read(QuorvantixRobotQ7Lidars* lidars) {
  (void)lidars;
  return false;
}

}  // namespace qxrobot
