// The robot settings loader against any "./robot_settings". Checked against the file's
// rules: good exactly when it holds at least 36 bytes starting with the signature, the
// page is then bytes 4 to 35; any other file leaves the page all zero at start-up, and
// a page saved after loading loads back unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_scratch.h"
#include "main/robot_state.h"
#include "soft_functions/durable_file.h"

namespace {

using fuzzscratch::require;

void setUp() { fuzzscratch::enter("qx_fuzz_robot_settings", qxrobot::ROBOT_SETTINGS_FILE); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  using qxrobot::robotSettings;
  bool good = size >= 36 && data[0] == 0xB8 && data[1] == 0x3C && data[2] == 0xA0 && data[3] == 0x81;

  qxrobot::RobotSettings decoded;
  std::memset(&decoded, 0xA5, sizeof decoded);
  qxrobot::RobotSettings before = decoded;
  bool decodedGood = qxrobot::robotSettingsDecode(data, size, decoded) == qxrobot::SettingsFileCheck::good;
  require(decodedGood == good);
  require(std::memcmp(&decoded, good ? data + 4 : reinterpret_cast<const uint8_t*>(&before), 32) == 0);

  FILE* f = std::fopen(qxrobot::ROBOT_SETTINGS_FILE, "wb");
  require(f != nullptr);
  require(std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
  std::memset(&robotSettings, 0x5A, sizeof robotSettings);
  qxrobot::robot_state_init();
  if (good) {
    require(std::memcmp(robotSettings.data_page0, data + 4, 32) == 0);
  } else {
    for (uint8_t b : robotSettings.data_page0) require(b == 0);
  }
  qxrobot::RobotSettings loaded = robotSettings;
  require(qxrobot::saveRobotSettings());
  std::memset(&robotSettings, 0, sizeof robotSettings);
  require(qxrobot::loadRobotSettings());
  require(std::memcmp(&robotSettings, &loaded, sizeof loaded) == 0);
  return 0;
}
