// What the robot program needs from the waypoint program and the robot files, not
// built yet. Placeholders: the program is empty (its checksum 0), nothing runs and the
// movement settings keep their defaults.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qxrobot {

struct MovementCore {
  static bool loadMovements() { return false; }
  static void run() {}
  // The stored program's checksum, negative for none; an empty program gives 0.
  static int32_t calcWaypointsCheckSum() { return 0; }
  // One item of a program upload; true when the program takes it (the empty one takes all).
  static bool add_movement_item_item(uint8_t index, uint8_t total, uint8_t moveType, int16_t param1, int16_t param2,
                                     int16_t param3, uint8_t pathId, uint8_t buttonId, uint8_t extMode, uint8_t ext1,
                                     uint8_t ext2, uint8_t ext3) {
    (void)index, (void)total, (void)moveType, (void)param1, (void)param2, (void)param3;
    (void)pathId, (void)buttonId, (void)extMode, (void)ext1, (void)ext2, (void)ext3;
    return true;
  }
  static void set_command(uint8_t command, int16_t param1, int16_t param2, int16_t param3) {
    (void)command, (void)param1, (void)param2, (void)param3;
  }
  // Bytes 3 to 31 (29 bytes) of waypoint page `page`; an empty program has only 0xFF.
  static void waypointPage(uint8_t page, uint8_t* out29) {
    (void)page;
    std::memset(out29, 0xFF, 29);
  }
};

// A waypoint task runs (cleared by a stop from the beacon).
inline std::atomic<bool> robotTaskExecuting{false};

// File-line items of the robot files: file index at 0, line index at 1, line header at 3,
// data from 11. The stored line's checksum, 0 for an unknown file or line (all, here).
inline uint16_t process_file_item(const uint8_t* item, size_t size) {
  (void)item, (void)size;
  return 0;
}
// The 8-byte line header and the line's data into out (at least 48 bytes); the bytes
// written. Without robot files every line is the empty header (count 0, size 0).
constexpr size_t FILE_ITEM_MAX = 48;
inline size_t fill_file_item(uint8_t file, uint16_t line, uint8_t* out) {
  (void)file, (void)line;
  std::memset(out, 0, 8);
  return 8;
}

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
