/*
 * Keeps the two remote file records in memory under waypointLock and the movement settings on disk
 * as well. A host write goes through process_file_item, which stores the record, saves file 8 and
 * flags it for the motors board; a host read goes through fill_file_item. robot_files_init must
 * run first, because it replaces both records with start values before it tries the disk.
 */
#include "main/robot_files.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "main/motors_data.h"
#include "main/movement.h"
#include "main/robot_utils.h"
#include "soft_functions/durable_file.h"

namespace qxrobot {

namespace {

const char* const SETTINGS_FILE = "./robot_movement_settings_v3";
constexpr uint32_t SETTINGS_SIGNATURE = 0x69A74B09;
constexpr size_t SETTINGS_FILE_SIZE = 4 + MOVEMENT_SETTINGS_SIZE;
constexpr size_t LINE_DATA_AT = 11;  // file index, line index, header

// Values follow the struct's field order, so inserting or moving a field shifts everything after
// it. The seventh, 150, is the 16-bit power_up_coef_x100.
constexpr MovementSettingsFileLine1 DEFAULT_SETTINGS{100, 2,  50, 1,  10, 20, 150, 80, 20, 4, 30,
                                                    10,  2,  70, 2,  20, 2,  70,  15, 90, 0, 1,
                                                    20,  7,  10, 52, 0,  45, 10,  20, 4};

LidarsFileLine1 lidarsL1;
MovementSettingsFileLine1 movementL1 = DEFAULT_SETTINGS;  // what the board gets before a load

struct RobotFile {
  uint8_t index;
  void* record;
  size_t size;
};

// The record of a file index, or a null record for another file.
RobotFile robotFile(uint8_t file) {
  if (file == 7) return {7, &lidarsL1, sizeof lidarsL1};
  if (file == 8) return {8, &movementL1, sizeof movementL1};
  return {file, nullptr, 0};
}

// Count sits at 0, size at 2 and the CRC at 4; the memset leaves bytes 3, 6 and 7 zero.
void putHeader(uint8_t* out, uint16_t count, uint8_t size, uint16_t crc) {
  std::memset(out, 0, FILE_LINE_HEADER);
  copy_2bytes_to_ptr(count, out);
  out[2] = size;
  copy_2bytes_to_ptr(crc, out + 4);
}

// The caller must hold waypointLock, which keeps movementL1 unchanged while it is copied. The
// signature is written low byte first, as 09 4B A7 69, then the 32 record bytes, 36 in all.
bool saveLocked() {
  uint8_t image[SETTINGS_FILE_SIZE];
  for (int i = 0; i < 4; i++) image[i] = static_cast<uint8_t>(SETTINGS_SIGNATURE >> (8 * i));
  std::memcpy(image + 4, &movementL1, MOVEMENT_SETTINGS_SIZE);
  if (!durable_file_write(SETTINGS_FILE, image, sizeof image)) {
    std::printf("Movement settings save failed \r");
    return false;
  }
  std::printf("Movement settings settings saved \r");
  return true;
}

}  // namespace

MovementSettingsFileLine1 movementSettingsDefaults() { return DEFAULT_SETTINGS; }

bool loadMovementSettings() {
  std::ifstream in(SETTINGS_FILE, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A longer file passes and its extra bytes are ignored. Each failure returns before movementL1
  // is touched.
  if (data.size() < SETTINGS_FILE_SIZE) {
    std::printf("Incorrect size of movement settings file \r");
    return false;
  }
  if (get_uint32(data.data()) != SETTINGS_SIGNATURE) return false;
  {
    std::lock_guard<std::mutex> guard(waypointLock);
    std::memcpy(&movementL1, data.data() + 4, MOVEMENT_SETTINGS_SIZE);
  }
  std::printf("Movement settings loaded \r");
  return true;
}

bool saveMovementSettings() {
  std::lock_guard<std::mutex> guard(waypointLock);
  return saveLocked();
}

void robot_files_init() {
  {
    std::lock_guard<std::mutex> guard(waypointLock);
    std::memset(&lidarsL1, 0, sizeof lidarsL1);
    movementL1 = movementSettingsDefaults();
  }
  // The lock is released before this call because loadMovementSettings takes it itself, and
  // locking a std::mutex twice in one thread is not allowed. A missing, short or wrongly signed
  // file is then replaced by the defaults.
  if (loadMovementSettings()) return;
  std::lock_guard<std::mutex> guard(waypointLock);
  movementL1 = movementSettingsDefaults();
  saveLocked();
}

uint16_t process_file_item(const uint8_t* item, size_t size) {
  // The file index and 16-bit line index take three bytes, so shorter input cannot even be
  // examined.
  if (size < 3) return 0;
  const RobotFile f = robotFile(item[0]);
  // The full length is needed before the copy: 39 bytes for file 7 and 43 for file 8. Further
  // bytes are ignored.
  if (!f.record || get_uint16(item + 1) != 0 || size < LINE_DATA_AT + f.size) return 0;
  uint16_t crc;
  {
    std::lock_guard<std::mutex> guard(waypointLock);
    std::memcpy(f.record, item + LINE_DATA_AT, f.size);
    crc = robot_crc16(static_cast<const uint8_t*>(f.record), static_cast<uint16_t>(f.size));
    if (f.index == 8) saveLocked();
  }
  // waypointLock is already released here, so this function does not hold it together with
  // motorsLock.
  if (f.index == 8) {
    std::lock_guard<std::mutex> guard(motorsLock);
    writeMovementFileNeeded = true;
  }
  return crc;
}

size_t fill_file_item(uint8_t file, uint16_t, uint8_t* out) {
  const RobotFile f = robotFile(file);
  if (!f.record) {
    putHeader(out, 0, 0, 0);
    return FILE_LINE_HEADER;
  }
  // The CRC and the data are taken under one lock, so they describe the same record. The result is
  // 36 bytes for file 7 and 40 for file 8.
  std::lock_guard<std::mutex> guard(waypointLock);
  const uint8_t* data = static_cast<const uint8_t*>(f.record);
  putHeader(out, 1, static_cast<uint8_t>(f.size), robot_crc16(data, static_cast<uint16_t>(f.size)));
  std::memcpy(out + FILE_LINE_HEADER, data, f.size);
  return FILE_LINE_HEADER + f.size;
}

void movementSettingsCopy(uint8_t* out) {
  std::lock_guard<std::mutex> guard(waypointLock);
  std::memcpy(out, &movementL1, MOVEMENT_SETTINGS_SIZE);
}

LidarsFileLine1 lidarsLimitsCopy() {
  std::lock_guard<std::mutex> guard(waypointLock);
  return lidarsL1;
}

}  // namespace qxrobot
