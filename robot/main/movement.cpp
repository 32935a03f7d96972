/*
 * Keeps the robot's program of movement items, stores it in a file and feeds it to the motors
 * board. Items come in one by one through add_movement_item_item, and the last of them saves the
 * file and rebuilds the waypoint pages. Command 9 to set_command starts a delay, after which run
 * hands one item to the pending slot whenever it is free, and at the end queues the robot command
 * that follows the upload. waypointLock guards the shared state and is taken before motorsLock, so
 * callers must not hold motorsLock when they enter.
 */
#include "main/movement.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "main/localtime.h"
#include "main/motors_data.h"
#include "main/robot_utils.h"
#include "main/sound.h"
#include "platform/seams/qx_platform.h"
#include "soft_functions/durable_file.h"

namespace qxrobot {

std::mutex waypointLock;
std::atomic<bool> robotTaskExecuting{false};

namespace {

const char* const MOVEMENTS_FILE = "./movements";
constexpr uint32_t MOVEMENTS_SIGNATURE = 0x34D981A3;
constexpr uint32_t PATH_SIGNATURE = 0x560BE032;
constexpr size_t HEADER_SIZE = 16;
constexpr double RUN_DELAY = 2.0;
constexpr double CHECKSUM_PERIOD = 1.0;
// firstItemOfPage and getWaypointsPage must both use this limit, or pages would skip or repeat
// items.
constexpr size_t PAGE_FILL_LIMIT = 16;  // an item starting past this ends the page
constexpr uint8_t NO_MOVEMENT = 255;

struct MovementCoreState {
  MovementPath path;
  uint8_t wpPages[WP_PAGES][WP_PAGE_SIZE];
  // Time at which the upload starts, 0 when no start is pending.
  double delayedRunAt;
  bool movementAtLastPass;
  bool announceUpload;
  int32_t checksum;
  double checksumAt;
  bool checksumDone;
};
// Guarded by waypointLock; the helpers below that use it expect the caller to hold the lock.
MovementCoreState core;

bool extendedItem(uint8_t opCode) { return opCode == 11 || opCode == 13; }
size_t pageItemSize(const MovementItem& m) { return extendedItem(m.opCode) ? 14 : 8; }

// Low byte first: 0x34D981A3 is stored as A3 81 D9 34.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One item in its page form into a 14-byte scratch (the unused tail stays 0xFF).
void pageItem(const MovementItem& m, uint8_t* out) {
  std::memset(out, 0xFF, 14);
  out[0] = m.opCode;
  copy_2bytes_to_ptr(static_cast<uint16_t>(m.param1), out + 1);
  copy_2bytes_to_ptr(static_cast<uint16_t>(m.param2), out + 3);
  copy_2bytes_to_ptr(static_cast<uint16_t>(m.param3), out + 5);
  out[7] = 0;
  if (!extendedItem(m.opCode)) return;
  out[8] = 1;
  out[9] = m.ext1;
  out[10] = m.ext2;
  out[11] = m.ext3;
}

// Copies what falls inside the page window.
void putInWindow(uint8_t* out29, size_t at, const uint8_t* src, size_t n) {
  // An item may start near the end of a page and reach past it; the bytes beyond the window are
  // dropped, so out29 is never overrun.
  for (size_t i = 0; i < n && at + i < WP_PAGE_CONTENT; i++) out29[at + i] = src[i];
}

// The first item of page k, or count when the items end before that page.
size_t firstItemOfPage(const MovementItem* items, size_t count, size_t k) {
  size_t page = 0, running = 0;
  for (size_t i = 0; i < count && page < k; i++) {
    running += pageItemSize(items[i]);
    if (running > PAGE_FILL_LIMIT) {
      page++;
      running = 0;
      if (page == k) return i + 1;
    }
  }
  return page == k ? 0 : count;
}

// Content starts at byte 3 of a page. Pages after the last one built keep the 0xFF fill, so none
// from a longer earlier path remains.
void prepareWaypointsPages() {
  std::memset(core.wpPages, 0xFF, sizeof core.wpPages);
  // At most the 64 pages there are, whatever the number of items.
  for (size_t k = 0; k < WP_PAGES; k++)
    if (!getWaypointsPage(core.path.movements, core.path.numMovements, k, core.wpPages[k] + 3)) break;
}

// Zeroing the whole struct relies on MovementPath being plain data.
void clearPath(MovementPath& p) {
  std::memset(&p, 0, sizeof p);
  p.state = msIdle;
}

void stopProgram() {
  core.path.state = msIdle;
  core.path.curItem = 0;
  core.path.runNeeded = false;
}

// Needs waypointLock held. If the write fails, the pages stay as they were and still show the path
// before the change.
bool saveLocked() {
  uint8_t image[MOVEMENTS_FILE_MAX];
  const size_t n = core.path.numMovements;
  const size_t size = movementsFileImage(core.path.movements, n, image);
  for (size_t i = 0; i < n; i++)
    std::printf("Saved movement: %d of %d, type %d   \r\n", static_cast<int>(i + 1), static_cast<int>(n),
                core.path.movements[i].opCode);
  if (!durable_file_write(MOVEMENTS_FILE, image, size)) return false;
  prepareWaypointsPages();
  return true;
}

// Starts from the first item, since stopProgram sets curItem to 0. An empty path stays idle, so
// nothing is handed over.
void startUploadToBoard() {
  stopProgram();
  if (core.path.numMovements == 0) return;
  core.path.state = msUploading;
  core.path.firstToUpload = core.path.curItem;
  core.path.numToUpload = static_cast<uint8_t>(core.path.numMovements - core.path.curItem);
}

// Acts on changes between two passes: from none to a movement marks the task as executing, and
// back to none plays the sound and clears it. If the mark was cleared meanwhile, the end passes
// silently.
void trackTask() {
  uint8_t movement;
  {
    std::lock_guard<std::mutex> guard(motorsLock);
    movement = telemetryPacket1.cur_movement;
  }
  const bool moving = movement != NO_MOVEMENT;
  if (core.movementAtLastPass && !moving && robotTaskExecuting.load()) {
    sound_play_file("./sounds/Task_completed.wav");
    robotTaskExecuting.store(false);
  }
  if (!core.movementAtLastPass && moving) robotTaskExecuting.store(true);
  core.movementAtLastPass = moving;
}

void handOverItem() {
  MovementPath& p = core.path;
  const MovementItem& m = p.movements[p.curItem];
  // The index counts from the first uploaded item: three items go out as 0, 1 and 2 of 3, and
  // after the third the path turns idle with runNeeded set.
  motors_set_robot_program_item(static_cast<uint8_t>(p.curItem - p.firstToUpload), p.numToUpload, m.opCode, m.param1,
                                m.param2, m.param3, m.pathId, m.buttonId, m.extMode, m.ext1, m.ext2, m.ext3);
  p.curItem++;
  if (p.curItem < p.numMovements) return;
  p.state = msIdle;
  p.runNeeded = true;
  std::lock_guard<std::mutex> guard(motorsLock);
  telemetry1Updated_4movement = false;
}

// False only when the file cannot be opened; an empty file gives an empty vector, which the parser
// then rejects.
bool readFile(const char* path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

// Writes whole items until the page passes the fill limit, then a 0x7F mark if it still fits. The
// mark does not prove that more items follow: exactly three 8-byte items fill page 0 and mark it,
// and page 1 is then all 0xFF and returns false.
bool getWaypointsPage(const MovementItem* items, size_t count, size_t k, uint8_t* out29) {
  std::memset(out29, 0xFF, WP_PAGE_CONTENT);
  size_t i = firstItemOfPage(items, count, k);
  size_t written = 0;
  uint8_t scratch[14];
  while (written <= PAGE_FILL_LIMIT) {
    if (i >= count) return out29[0] != 0xFF;  // the 0xFF end mark is already there
    pageItem(items[i], scratch);
    putInWindow(out29, written, scratch, pageItemSize(items[i]));
    written += pageItemSize(items[i]);
    i++;
  }
  const uint8_t more = 0x7F;
  putInWindow(out29, written, &more, 1);
  return out29[0] != 0xFF;
}

// Covers 11 bytes per item: the operation code, three parameters low byte first, and the four
// extension bytes. pathId and buttonId are left out, so changing only those keeps the checksum.
uint16_t waypointsChecksum(const MovementItem* items, size_t count) {
  if (count == 0) return 0;
  std::vector<uint8_t> bytes;
  bytes.reserve(count * 11);
  for (size_t i = 0; i < count; i++) {
    const MovementItem& m = items[i];
    const int16_t params[3] = {m.param1, m.param2, m.param3};
    bytes.push_back(m.opCode);
    for (int16_t v : params) {
      bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
      bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    for (uint8_t v : {m.extMode, m.ext1, m.ext2, m.ext3}) bytes.push_back(v);
  }
  return robot_crc16(bytes.data(), static_cast<uint16_t>(bytes.size()));
}

size_t movementsFileImage(const MovementItem* items, size_t count, uint8_t* out) {
  if (count > MOVEMENTS_MAX) count = MOVEMENTS_MAX;
  std::memset(out, 0, HEADER_SIZE);
  put32(out, MOVEMENTS_SIGNATURE);
  out[4] = 1;
  put32(out + 8, PATH_SIGNATURE);
  out[12] = static_cast<uint8_t>(count);
  // Items are stored as their raw memory, so changing the layout of MovementItem changes the file
  // format.
  std::memcpy(out + HEADER_SIZE, items, count * sizeof(MovementItem));
  return HEADER_SIZE + count * sizeof(MovementItem);
}

int movementsFileParse(const uint8_t* data, size_t size, MovementItem* items) {
  if (size < HEADER_SIZE) return -1;
  if (get_uint32(data) != MOVEMENTS_SIGNATURE || get_uint32(data + 8) != PATH_SIGNATURE) return -1;
  size_t n = data[12];
  const size_t whole = (size - HEADER_SIZE) / sizeof(MovementItem);
  // A file cut short gives only its whole items: a count of 5 with room for 3 and a half yields 3.
  if (n > whole) n = whole;
  std::memcpy(items, data + HEADER_SIZE, n * sizeof(MovementItem));
  return static_cast<int>(n);
}

void MovementCore::init() {
  std::lock_guard<std::mutex> guard(waypointLock);
  clearPath(core.path);
  std::memset(core.wpPages, 0xFF, sizeof core.wpPages);
  core.delayedRunAt = 0;
  core.movementAtLastPass = false;
  core.announceUpload = false;
  core.checksum = -1;
  core.checksumAt = 0;
  core.checksumDone = false;
  robotTaskExecuting.store(false);
}

bool MovementCore::loadMovements() {
  std::vector<uint8_t> data;
  if (!readFile(MOVEMENTS_FILE, data)) return false;
  std::lock_guard<std::mutex> guard(waypointLock);
  MovementItem items[MOVEMENTS_MAX];
  // Parsed into a local array first, so a file that is rejected leaves the current path as it was.
  const int n = movementsFileParse(data.data(), data.size(), items);
  if (n < 0) return false;
  clearPath(core.path);
  std::memcpy(core.path.movements, items, static_cast<size_t>(n) * sizeof(MovementItem));
  core.path.numMovements = static_cast<uint8_t>(n);
  for (int i = 0; i < n; i++)
    std::printf("Loaded movement: %d of %d, type %d   \r\n", i + 1, data[12], items[i].opCode);
  prepareWaypointsPages();
  return true;
}

bool MovementCore::saveMovements() {
  std::lock_guard<std::mutex> guard(waypointLock);
  return saveLocked();
}

// Items must arrive in order, as each sets the path length to index + 1. With total 3, indices 0
// and 1 are only stored and index 2 saves the path.
bool MovementCore::add_movement_item_item(uint8_t index, uint8_t total, uint8_t opCode, int16_t param1,
                                          int16_t param2, int16_t param3, uint8_t pathId, uint8_t buttonId,
                                          uint8_t extMode, uint8_t ext1, uint8_t ext2, uint8_t ext3) {
  if (index >= MOVEMENTS_MAX) return false;
  std::lock_guard<std::mutex> guard(waypointLock);
  if (index == 0) {
    sound_play_file("./sounds/loading.wav");
    core.announceUpload = true;
  }
  core.path.numMovements = static_cast<uint8_t>(index + 1);
  core.path.movements[index] = MovementItem{opCode, param1, param2, param3, pathId, buttonId, extMode, ext1, ext2, ext3};
  if (index + 1 != total) return true;
  // saveMovements would lock waypointLock a second time, so the variant that expects it held is
  // called.
  const bool saved = saveLocked();
  if (saved && core.announceUpload) {
    platform_sleep_us(10000);
    sound_play_file("./sounds/path_loaded.wav");
    // Once loaded, the path does not start by itself: the stop command is queued, and a hand-over
    // in progress ends.
    motors_set_robot_command(0, 0, 0, 0);
    stopProgram();
    robotTaskExecuting.store(false);
    core.announceUpload = false;
  }
  return saved;
}

void MovementCore::set_command(uint8_t command, int16_t param1, int16_t, int16_t) {
  std::lock_guard<std::mutex> guard(waypointLock);
  if (command == 9) {
    // A repeated command 9 pushes the start back but plays the sound once: sent at 10.0 and again
    // at 11.5, the upload starts at 13.5.
    if (core.delayedRunAt == 0) sound_play_file("./sounds/starting.wav");
    core.delayedRunAt = getCurrentTimeSec() + RUN_DELAY;
  } else if (command == 0 && param1 == 0) {
    stopProgram();
  }
}

void MovementCore::run() {
  std::lock_guard<std::mutex> guard(waypointLock);
  if (core.delayedRunAt != 0 && getCurrentTimeSec() >= core.delayedRunAt) {
    core.delayedRunAt = 0;
    startUploadToBoard();
  }
  // While a motion command waits, the rest of the pass is skipped, the task tracking included.
  if (motors_robot_command_item_busy()) return;
  if (core.path.runNeeded) {
    // Command 9 is queued only after the link has taken the last item from its slot; otherwise it
    // could overtake that item.
    if (motors_robot_program_item_busy()) return;
    motors_set_robot_command(9, 0, 0, 0);
    core.path.runNeeded = false;
  }
  trackTask();
  if (core.path.state == msUploading && !motors_robot_program_item_busy()) handOverItem();
}

// The result is reused for one second, so a changed path can show its old checksum for that long.
int32_t MovementCore::calcWaypointsCheckSum() {
  std::lock_guard<std::mutex> guard(waypointLock);
  const double now = getCurrentTimeSec();
  if (core.checksumDone && now < core.checksumAt + CHECKSUM_PERIOD) return core.checksum;
  core.checksum = waypointsChecksum(core.path.movements, core.path.numMovements);
  core.checksumAt = now;
  core.checksumDone = true;
  return core.checksum;
}

void MovementCore::waypointPage(uint8_t page, uint8_t* out29) {
  // A page number out of range reads as an empty page instead of reaching past the array.
  if (page >= WP_PAGES) {
    std::memset(out29, 0xFF, WP_PAGE_CONTENT);
    return;
  }
  std::lock_guard<std::mutex> guard(waypointLock);
  std::memcpy(out29, core.wpPages[page] + 3, WP_PAGE_CONTENT);
}

// Returned by value; the copy is finished before the lock is released, so the caller gets a
// consistent snapshot.
MovementPath MovementCore::pathCopy() {
  std::lock_guard<std::mutex> guard(waypointLock);
  return core.path;
}

}  // namespace qxrobot
