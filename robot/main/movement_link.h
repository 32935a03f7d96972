// What the robot program needs from the waypoint program and the robot files, not
// built yet. Placeholders: the program is empty (its checksum 0), nothing runs.
#pragma once

#include <cstdint>

namespace qxrobot {

struct MovementCore {
  static bool loadMovements() { return false; }
  static void run() {}
  // The stored program's checksum, negative for none; an empty program gives 0.
  static int32_t calcWaypointsCheckSum() { return 0; }
};

// Start-up: lidar limits (file 7) and movement settings (file 8).
inline void robot_files_init() {}

}  // namespace qxrobot
