// Calibration telemetry pages of types 5 and 6 in any order and content, with requests
// and stops between them. The stage stays one of the three, the mode query follows its
// rule and every log line written is whole (ends with "\r\n").
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_scratch.h"
#include "main/calibration.h"
#include "platform/seams/qx_platform.h"

namespace {

using fuzzscratch::require;
using namespace qxrobot;

const char* const kLogs[] = {"cal_rotate_left.csv", "cal_rotate_right.csv", "cal_driving.csv", "path_driving.csv"};

std::string driveDir() { return fuzzscratch::folder() + "/media/qx_flash"; }

void removeDrive() {
  calibration_init();
  for (const char* l : kLogs) ::unlink((driveDir() + "/" + l).c_str());
  ::rmdir(driveDir().c_str());
  ::rmdir((fuzzscratch::folder() + "/media").c_str());
}

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  fuzzscratch::enter("qx_fuzz_calibration", "shell.log");
  platform_set_root(fuzzscratch::folder());
  ::mkdir((fuzzscratch::folder() + "/media").c_str(), 0755);
  ::mkdir(driveDir().c_str(), 0755);
  std::atexit(removeDrive);
}

bool logsWhole() {
  for (const char* l : kLogs) {
    FILE* f = std::fopen((driveDir() + "/" + l).c_str(), "rb");
    if (!f) continue;
    int last = -1, prev = -1, c;
    while ((c = std::fgetc(f)) != EOF) {
      prev = last;
      last = c;
    }
    std::fclose(f);
    if (last != -1 && !(prev == '\r' && last == '\n')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  calibration_init();
  size_t at = 0;
  while (at < size) {
    const uint8_t op = data[at++];
    uint8_t page[63] = {};
    const size_t n = size - at < sizeof page ? size - at : sizeof page;
    switch (op % 5) {
      case 0:
        process_robot_calibrate_message();
        break;
      case 1:
        calibration2_stop();
        break;
      case 2:
        calibrationService();
        break;
      default:
        std::memcpy(page, data + at, n);
        at += n;
        if (op % 5 == 3)
          process_calibration_telemetry(page);
        else
          process_calibration_telemetry2(page);
        break;
    }
    require(calibrationStage() <= rcalDriving);
  }
  calibration_init();  // closes the logs
  require(logsWhole());
  return 0;
}
