// Robot state: the robot settings page and its file, the EKF mode taken from it and
// the (unused by the program) robot state word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxrobot {

constexpr uint32_t ROBOT_SETTINGS_SIGNATURE = 0x81A03CB8u;
constexpr size_t ROBOT_SETTINGS_PAGE_SIZE = 32;
constexpr size_t ROBOT_SETTINGS_FILE_SIZE = 4 + ROBOT_SETTINGS_PAGE_SIZE;
extern const char* const ROBOT_SETTINGS_FILE;

// The 32-byte page passed byte for byte between host, file and motors board.
struct RobotSettings {
  uint8_t data_page0[ROBOT_SETTINGS_PAGE_SIZE];
};
static_assert(sizeof(RobotSettings) == ROBOT_SETTINGS_PAGE_SIZE, "settings page is 32 bytes");

extern RobotSettings robotSettings;
extern uint8_t curKallmanMode;

enum RobotState : uint8_t { rs_stopped = 0, rs_alarm_delay = 1, rs_moving = 2, rs_charging = 3 };
void set_robot_state(RobotState state);
RobotState get_robot_state();
void updState();

uint8_t getKallmanMode();
bool isRealsenseNeeded();
// Takes a changed EKF mode: stores it, switches the camera need and prints the mode.
void checkKallmanMode();

// What a settings file's bytes hold. size is the whole file's size, data its first
// bytes (at least min(size, ROBOT_SETTINGS_FILE_SIZE) of them).
enum class SettingsFileCheck { good, tooShort, otherSignature };
SettingsFileCheck robotSettingsDecode(const uint8_t* data, size_t size, RobotSettings& out);

bool loadRobotSettings();
bool saveRobotSettings();
// Loads the file; the page is all zero when that fails. Resets the EKF mode memory.
void robot_state_init();

}  // namespace qxrobot
