#include "main/calibration.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "main/localtime.h"
#include "main/motors_data.h"
#include "main/robot_utils.h"
#include "main/sound.h"
#include "platform/seams/qx_platform.h"

namespace qxrobot {

namespace {

constexpr double COMMAND_DELAY = 3.0;
constexpr double NEXT_STAGE_DELAY = 3.0;
constexpr double REQUEST_GUARD = 2.0;
constexpr double PATH_WINDOW = 1.0;
constexpr uint8_t CALIBRATE_COMMAND = 24;
constexpr uint8_t PATH_END_MODE = 2;

const char* const CAL_FILES[] = {nullptr, "/media/qx_flash/cal_rotate_left.csv", "/media/qx_flash/cal_rotate_right.csv",
                                 "/media/qx_flash/cal_driving.csv"};
const char* const PATH_FILE = "/media/qx_flash/path_driving.csv";

struct CalibrationState {
  RobotCalibrationStage rcalStage = rcalNone;
  double commandAt = 0;
  RobotCalibrationStage nextStage = rcalNone;
  double nextStageAt = 0;
  double calibration_timeout = 0;
  CalFileMode fileMode = cfmNone;
  FILE* modeFile = nullptr;
  FILE* pathFile = nullptr;
  bool pathFileOpened = false;
  double lastRequest = -1000;
};
CalibrationState cal;
std::mutex calibrationLock;

FILE* openLog(const char* path) { return std::fopen(platform_path(path).c_str(), "w"); }

// A log's lines reach the card by its own flush and fsync: the other file systems are
// not the calibration's to flush.
void flushLog(FILE* f) {
  std::fflush(f);
  fsync(fileno(f));
}

void closeModeLog() {
  if (cal.modeFile) {
    flushLog(cal.modeFile);
    std::fclose(cal.modeFile);
  }
  cal.modeFile = nullptr;
  cal.fileMode = cfmNone;
}

void switchModeLog(CalFileMode mode) {
  if (mode == cal.fileMode) return;
  closeModeLog();
  cal.modeFile = openLog(CAL_FILES[mode]);
  cal.fileMode = mode;
}

void enterCalibrationStage(RobotCalibrationStage stage) {
  cal.rcalStage = stage;
  sound_play_file(stage == rcalIMU ? "./sounds/performing_IMU_calibration.wav"
                                   : "./sounds/performing_driving_calibration.wav");
  cal.commandAt = getCurrentTimeSec() + COMMAND_DELAY;
}

void finishCalibration(bool ok) {
  if (cal.rcalStage == rcalIMU) {
    sound_play_file(ok ? "./sounds/IMU_calibration_completed_successfully.wav"
                       : "./sounds/IMU_calibration_is_unsuccessful.wav");
    // The driving stage follows whatever the IMU result.
    cal.nextStage = rcalDriving;
    cal.nextStageAt = getCurrentTimeSec() + NEXT_STAGE_DELAY;
  } else if (cal.rcalStage == rcalDriving) {
    sound_play_file(ok ? "./sounds/driving_calibration_completed_successfully.wav"
                       : "./sounds/driving_calibration_is_unsuccessful.wav");
  }
  cal.rcalStage = rcalNone;
  closeModeLog();
}

void writeModeLine(uint8_t mode, const uint8_t* page) {
  if (!cal.modeFile) return;
  const double seconds = get_uint32(page + 2) / 1000.0;
  const double angle = get_int16(page + 18) / 10.0;
  if (mode != cfmDriving) {
    std::fprintf(cal.modeFile, "%.3f,   %.1f  \r\n", seconds, angle);
    std::fflush(cal.modeFile);
    return;
  }
  double v[6];
  for (int i = 0; i < 6; i++) v[i] = get_int32(page + 20 + 4 * i) / (i < 2 ? 1000.0 : 10000.0);
  std::fprintf(cal.modeFile, "%.3f,   %.1f,   %.3f,%.3f,    %.4f,%.4f,   %.4f,%.4f  \r\n", seconds, angle, v[0], v[1],
               v[2], v[3], v[4], v[5]);
  std::fflush(cal.modeFile);
}

void closePathLog() {
  flushLog(cal.pathFile);
  std::fclose(cal.pathFile);
  cal.pathFile = nullptr;
}

void sendStageCommand() {
  std::printf("Calibration command: %d  \r\n", cal.rcalStage);
  uint8_t params[16] = {0, static_cast<uint8_t>(cal.rcalStage)};
  setRobotCommand(CALIBRATE_COMMAND, params);
}

}  // namespace

void calibration_init() {
  std::lock_guard<std::mutex> guard(calibrationLock);
  closeModeLog();
  if (cal.pathFile) closePathLog();
  cal = CalibrationState{};
}

void process_robot_calibrate_message() {
  std::lock_guard<std::mutex> guard(calibrationLock);
  const double now = getCurrentTimeSec();
  if (now - cal.lastRequest < REQUEST_GUARD) return;
  cal.lastRequest = now;
  enterCalibrationStage(rcalIMU);
}

void calibrationService() {
  std::lock_guard<std::mutex> guard(calibrationLock);
  const double now = getCurrentTimeSec();
  if (cal.nextStageAt != 0 && now >= cal.nextStageAt) {
    cal.nextStageAt = 0;
    enterCalibrationStage(cal.nextStage);
  }
  if (cal.commandAt != 0 && now >= cal.commandAt) {
    cal.commandAt = 0;
    sendStageCommand();
  }
}

bool isCalibrationMode() {
  std::lock_guard<std::mutex> guard(calibrationLock);
  if (cal.calibration_timeout == 0) return cal.rcalStage != rcalNone;
  return getCurrentTimeSec() < cal.calibration_timeout;
}

RobotCalibrationStage calibrationStage() {
  std::lock_guard<std::mutex> guard(calibrationLock);
  return cal.rcalStage;
}

void process_calibration_telemetry(const uint8_t* page) {
  std::lock_guard<std::mutex> guard(calibrationLock);
  const uint8_t mode = page[0], previous = page[1];
  if (mode >= cfmLeft && mode <= cfmDriving) {
    switchModeLog(static_cast<CalFileMode>(mode));
    writeModeLine(mode, page);
    return;
  }
  if (mode != cfmNone) return;
  if (previous == cfmNone) {
    closeModeLog();
    std::printf("Closing calibration file \r");
    return;
  }
  if (cal.rcalStage == rcalNone) return;
  if (previous == cfmRight) finishCalibration(cal.rcalStage == rcalIMU);
  if (previous == cfmDriving) finishCalibration(cal.rcalStage == rcalDriving);
}

void process_calibration_telemetry2(const uint8_t* page) {
  std::lock_guard<std::mutex> guard(calibrationLock);
  cal.calibration_timeout = getCurrentTimeSec() + PATH_WINDOW;
  if (!cal.pathFileOpened) {
    cal.pathFileOpened = true;  // one log per run of the program
    cal.pathFile = openLog(PATH_FILE);
    if (cal.pathFile) std::printf("Opened calibration2 file \r");
  }
  if (!cal.pathFile) return;
  if (page[0] == PATH_END_MODE) {
    std::fprintf(cal.pathFile, "%d \r\n", page[24]);
    closePathLog();
    return;
  }
  std::fprintf(cal.pathFile, "%.3f, %d, %.3f, %.3f, %.3f, %.3f, %d, %d  \r\n", get_uint32(page + 1) / 1000.0, page[5],
               static_cast<double>(get_float(page + 6)), static_cast<double>(get_float(page + 10)),
               static_cast<double>(get_float(page + 14)), static_cast<double>(get_float(page + 18)), page[22], page[23]);
  flushLog(cal.pathFile);
}

void calibration2_stop() {
  std::lock_guard<std::mutex> guard(calibrationLock);
  if (!cal.pathFile) return;
  closePathLog();
  std::printf("Closing calibration2 file \r");
}

}  // namespace qxrobot
