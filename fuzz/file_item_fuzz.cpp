// Line writes of the robot files as a beacon hands them over, then a read of the same
// file. A write is stored exactly when it is line 0 of file 7 or 8 and holds the whole
// line; it then returns the CRC of the stored data, else 0 and nothing changes. A read
// stays within its 48 bytes and gives back what was stored.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_scratch.h"
#include "main/robot_files.h"
#include "utils/gen_utils.h"

namespace {

using fuzzscratch::require;
using namespace qxrobot;

size_t lineSize(uint8_t file) { return file == 7 ? 28 : file == 8 ? 32 : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzscratch::enter("qx_fuzz_file_item", "robot_movement_settings_v3");
  static bool started = false;
  if (!started) {
    robot_files_init();
    started = true;
  }
  const uint8_t file = size > 0 ? data[0] : 0;
  uint8_t before[FILE_ITEM_MAX + 1], after[FILE_ITEM_MAX + 1];
  before[FILE_ITEM_MAX] = after[FILE_ITEM_MAX] = 0xA5;
  const size_t beforeSize = fill_file_item(file, 0, before);
  const size_t len = lineSize(file);
  const bool stored = len != 0 && size >= 11 + len && data[1] == 0 && data[2] == 0;
  const uint16_t crc = process_file_item(data, size);
  const size_t afterSize = fill_file_item(file, 0, after);
  require(beforeSize <= FILE_ITEM_MAX && afterSize == beforeSize && after[FILE_ITEM_MAX] == 0xA5);
  require(afterSize == 8 + len);
  if (stored) {
    require(crc == calc_crc16(data + 11, static_cast<uint16_t>(len)));
    require(std::memcmp(after + 8, data + 11, len) == 0);
    require(after[4] == (crc & 0xFF) && after[5] == (crc >> 8));
  } else {
    require(crc == 0);
    require(std::memcmp(before, after, afterSize) == 0);
  }
  return 0;
}
