// The movement settings loader against any "./robot_movement_settings_v3". Taken exactly
// when the file holds at least 36 bytes starting with the signature (the record is then
// bytes 4 to 35); any other file gives the defaults, saved over it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_scratch.h"
#include "main/robot_files.h"

namespace {

using fuzzscratch::require;
using namespace qxrobot;

const char* const kFile = "robot_movement_settings_v3";

size_t readBack(uint8_t* out, size_t max) {
  FILE* f = std::fopen(kFile, "rb");
  require(f != nullptr);
  size_t n = std::fread(out, 1, max, f);
  std::fclose(f);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzscratch::enter("qx_fuzz_movement_settings", kFile);
  const bool good = size >= 36 && data[0] == 0x09 && data[1] == 0x4B && data[2] == 0xA7 && data[3] == 0x69;
  FILE* f = std::fopen(kFile, "wb");
  require(f != nullptr);
  require(std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
  robot_files_init();
  uint8_t record[MOVEMENT_SETTINGS_SIZE];
  movementSettingsCopy(record);
  const MovementSettingsFileLine1 defaults = movementSettingsDefaults();
  require(std::memcmp(record, good ? data + 4 : reinterpret_cast<const uint8_t*>(&defaults), sizeof record) == 0);
  if (good) return 0;
  uint8_t file[64];
  require(readBack(file, sizeof file) == 36);
  require(std::memcmp(file + 4, &defaults, sizeof defaults) == 0);
  return 0;
}
