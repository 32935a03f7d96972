// The waypoint program: the items the host uploads through a beacon, kept in memory and
// in "./movements", laid out in 32-byte waypoint pages the host reads back, and handed
// to the motors board one item per main-loop pass when the host asks to run it.
// Items are added from a beacon reader thread and run from the main thread: every
// entry point takes the waypoint program lock (lock_order.h, level 4).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qxrobot {

#pragma pack(push, 1)
struct MovementItem {
  uint8_t opCode;
  int16_t param1, param2, param3;
  uint8_t pathId, buttonId, extMode, ext1, ext2, ext3;
};
#pragma pack(pop)
static_assert(sizeof(MovementItem) == 13, "a movement item keeps 13 bytes");

constexpr size_t MOVEMENTS_MAX = 255;
constexpr size_t WP_PAGES = 64;
constexpr size_t WP_PAGE_SIZE = 32;
constexpr size_t WP_PAGE_CONTENT = 29;  // bytes 3 to 31 of a page

enum MovementState : uint8_t { msIdle = 0, msUploading = 1 };

struct MovementPath {
  MovementItem movements[MOVEMENTS_MAX];
  uint8_t numMovements;
  uint8_t curItem;
  MovementState state;
  uint8_t numToUpload;
  uint8_t firstToUpload;
  bool runNeeded;
};

// The lock of the program, its pages and its checksum (also of the robot files).
extern std::mutex waypointLock;

// A waypoint task runs on the board (cleared by a stop from the beacon).
extern std::atomic<bool> robotTaskExecuting;

struct MovementCore {
  // Start values: an empty program, nothing pending, no checksum yet.
  static void init();
  static bool loadMovements();
  static bool saveMovements();
  // Each main-loop pass: the delayed run, the items to the board, the task tracking.
  static void run();
  // The stored program's checksum, 0 for no items; computed at most once a second.
  static int32_t calcWaypointsCheckSum();
  // One item of a program upload; false when refused or when the finished program could
  // not be saved (the beacon then leaves it unconfirmed).
  static bool add_movement_item_item(uint8_t index, uint8_t total, uint8_t opCode, int16_t param1, int16_t param2,
                                     int16_t param3, uint8_t pathId, uint8_t buttonId, uint8_t extMode, uint8_t ext1,
                                     uint8_t ext2, uint8_t ext3);
  // Command 0 with param1 0 stops the program, 9 runs it 2 s later; others do nothing.
  static void set_command(uint8_t command, int16_t param1, int16_t param2, int16_t param3);
  // Bytes 3 to 31 (29 bytes) of waypoint page `page`; pages past the last are 0xFF.
  static void waypointPage(uint8_t page, uint8_t* out29);
  // A copy of the program (tests and the run read it under the lock).
  static MovementPath pathCopy();
};

// Pure layout of the stored program, apart from the module state.
// Content of waypoint page k (29 bytes) from the items; false when the page is empty
// (its first content byte 0xFF).
bool getWaypointsPage(const MovementItem* items, size_t count, size_t k, uint8_t* out29);
// CRC-16/MODBUS over move type, params, extension mode and ext1 to 3 of each item.
uint16_t waypointsChecksum(const MovementItem* items, size_t count);
// The "./movements" image of the items into out (16 + 13 n bytes); the bytes written.
constexpr size_t MOVEMENTS_FILE_MAX = 16 + 13 * MOVEMENTS_MAX;
size_t movementsFileImage(const MovementItem* items, size_t count, uint8_t* out);
// Items of a "./movements" image; -1 when the signatures are wrong or the header is cut.
// An image that ends early gives the items read whole before the cut.
int movementsFileParse(const uint8_t* data, size_t size, MovementItem* items);

}  // namespace qxrobot
