/*
 * Holds the 32-byte settings page in memory, moves it to and from a 36-byte file, and derives the
 * EKF mode from it. robot_state_init comes first: it forgets the old mode and loads the page. A
 * later checkKallmanMode compares the page's mode with the remembered one and passes a change on
 * through realsenseNeeded.
 */
#include "main/robot_state.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "main/robot_utils.h"
#include "platform/seams/qx_platform.h"
#include "realsense/realsense.h"
#include "soft_functions/durable_file.h"

namespace qxrobot {

const char* const ROBOT_SETTINGS_FILE = "./robot_settings";
RobotSettings robotSettings{};
// 255 lies outside the 0 to 15 that getKallmanMode can return, so the first check after start-up
// counts as a change.
uint8_t curKallmanMode = 255;

namespace {
RobotState curRobotState = rs_stopped;
}

void set_robot_state(RobotState state) { curRobotState = state; }
RobotState get_robot_state() { return curRobotState; }
void updState() { set_robot_state(rs_stopped); }

// The mode is bits 2 to 5 of byte 5; the other bits are masked off. 0x08 and 0xCB both give 2.
uint8_t getKallmanMode() { return static_cast<uint8_t>((robotSettings.data_page0[5] >> 2) & 0x0F); }

// Answers from the remembered mode, so a new page has no effect here until checkKallmanMode has
// run.
bool isRealsenseNeeded() { return curKallmanMode == 2; }

void checkKallmanMode() {
  uint8_t mode = getKallmanMode();
  if (mode == curKallmanMode) return;
  curKallmanMode = mode;
  realsenseNeeded.store(mode == 2);
  std::printf("EKF mode: %d \r\n", mode);
}

// The size test must come first, since the signature and page reads need all 36 bytes. A longer
// file passes and its tail is ignored; out is written only on good.
SettingsFileCheck robotSettingsDecode(const uint8_t* data, size_t size, RobotSettings& out) {
  if (size < ROBOT_SETTINGS_FILE_SIZE) return SettingsFileCheck::tooShort;
  if (get_uint32(data) != ROBOT_SETTINGS_SIGNATURE) return SettingsFileCheck::otherSignature;
  std::memcpy(out.data_page0, data + 4, ROBOT_SETTINGS_PAGE_SIZE);
  return SettingsFileCheck::good;
}

bool loadRobotSettings() {
  std::string path = platform_path(ROBOT_SETTINGS_FILE);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  struct stat st {};
  uint8_t head[ROBOT_SETTINGS_FILE_SIZE] = {};
  size_t got = std::fread(head, 1, sizeof head, f);
  size_t size = (fstat(fileno(f), &st) == 0 && st.st_size > 0) ? static_cast<size_t>(st.st_size) : got;
  std::fclose(f);
  // With fstat reporting 36 and 20 bytes read, size becomes 20 and the decoder answers tooShort
  // instead of taking the zero-filled rest of head as settings.
  if (got < size && got < sizeof head) size = got;  // the file shrank while we read it
  RobotSettings loaded{};
  switch (robotSettingsDecode(head, size, loaded)) {
    case SettingsFileCheck::tooShort:
      std::printf("Incorrect size of settings file \r");
      return false;
    case SettingsFileCheck::otherSignature:
      return false;
    case SettingsFileCheck::good:
      break;
  }
  // Reached only for a good file, so a failed load leaves the page in memory as it was.
  robotSettings = loaded;
  std::printf("Robot settings loaded \r");
  return true;
}

bool saveRobotSettings() {
  uint8_t image[ROBOT_SETTINGS_FILE_SIZE];
  uni_8x4_32 sig;
  sig.v32 = ROBOT_SETTINGS_SIGNATURE;
  copy_4bytes_to_ptr(sig, image);
  // The page starts at offset 4, right behind the signature, where robotSettingsDecode looks for
  // it.
  std::memcpy(image + 4, robotSettings.data_page0, ROBOT_SETTINGS_PAGE_SIZE);
  if (!durable_file_write(platform_path(ROBOT_SETTINGS_FILE).c_str(), image, sizeof image)) return false;
  std::printf("Robot settings saved \r");
  return true;
}

void robot_state_init() {
  curKallmanMode = 255;
  curRobotState = rs_stopped;
  if (!loadRobotSettings()) std::memset(&robotSettings, 0, sizeof robotSettings);
}

}  // namespace qxrobot
