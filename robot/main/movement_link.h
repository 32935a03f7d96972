// What the robot program needs from the waypoint program and the robot files, not
// built yet. Placeholders: the program is empty (its checksum 0), nothing runs and the
// movement settings keep their defaults.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxrobot {

struct MovementCore {
  static bool loadMovements() { return false; }
  static void run() {}
  // The stored program's checksum, negative for none; an empty program gives 0.
  static int32_t calcWaypointsCheckSum() { return 0; }
};

// The movement settings record sent to the motors board (pages 50 and 51), copied under
// the waypoint program's lock once that program exists; until then its default values.
constexpr size_t MOVEMENT_SETTINGS_SIZE = 32;
inline void movementSettingsCopy(uint8_t* out) {
  static const uint8_t defaults[MOVEMENT_SETTINGS_SIZE] = {100, 2,  50, 1, 10, 20, 150, 0,  80, 20, 4,
                                                           30,  10, 2,  70, 2, 20, 2,   70, 15, 90, 0,
                                                           1,   20, 7,  10, 52, 0, 45,  10, 20, 4};
  for (size_t i = 0; i < MOVEMENT_SETTINGS_SIZE; i++) out[i] = defaults[i];
}

// Start-up: lidar limits (file 7) and movement settings (file 8).
inline void robot_files_init() {}

}  // namespace qxrobot
