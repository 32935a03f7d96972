// The telemetry pages of the motors board, dispatched by their type byte.
#include <cstdio>
#include <cstring>

#include "main/calibration.h"
#include "main/localtime.h"
#include "main/motors_board.h"
#include "main/motors_data.h"
#include "main/sound.h"

namespace qxrobot {

namespace {

constexpr uint8_t NO_MOVEMENT = 255;
constexpr uint8_t SEND_NEEDED = 3;
constexpr double PROMPT_DELAY_SEC = 0.2;
constexpr double PROMPT_REPEAT_SEC = 10.0;
constexpr uint16_t TELE3_LIST = sizeof telemetryPackets3 / sizeof telemetryPackets3[0];

// Lives across telemetry pages, as the prompt's timing depends on when the obstacle was first
// seen.
ObstaclePrompt obstaclePrompt;

void obstacleCheck(uint8_t curMovement, uint8_t alarmDir) {
  if (obstaclePrompt.due(curMovement, alarmDir, getCurrentTimeSec())) sound_play_file("./sounds/obstacle_detected.wav");
}

void movementPage(const uint8_t* page) {
  uint8_t cur, alarm;
  {
    std::lock_guard<std::mutex> guard(motorsLock);
    std::memcpy(&telemetryPacket1, page, sizeof telemetryPacket1);
    telemetry1Updated_4movement = true;
    // Copied out so that the obstacle check and its sound run after motorsLock is released.
    cur = telemetryPacket1.cur_movement;
    alarm = telemetryPacket1.lidar_alarm_dir;
  }
  obstacleCheck(cur, alarm);
}

void moveReportPage(const uint8_t* page) {
  std::printf("Got telemetry 2\r");
  std::lock_guard<std::mutex> guard(motorsLock);
  // A report with sendNeeded set is kept and newer ones are dropped until the mark is cleared. The
  // mark is the last of the 31 bytes, so it arrives with the page.
  if (!telemetryPacket2.report.sendNeeded) std::memcpy(&telemetryPacket2, page, sizeof telemetryPacket2);
}

// The caller holds motorsLock and has made sure that tele3PacketsNum is below 256.
void appendOdoPoints(const TelemetryPacket3& p) {
  telemetryPackets3[tele3PacketsNum].page = p;
  telemetryPackets3[tele3PacketsNum].sendNeeded = SEND_NEEDED;
  tele3PacketsNum++;
}

// The list restarts at a first point index 0 and takes a page with a new index; it
// holds 256 pages, later ones are not kept.
void odoPointsPage(const uint8_t* page) {
  std::printf("Got telemetry 3\r");
  std::lock_guard<std::mutex> guard(motorsLock);
  std::memcpy(&telemetryPacket3, page, sizeof telemetryPacket3);
  if (telemetryPacket3.firstPointIndex == 0) {
    tele3PacketsNum = 0;
    appendOdoPoints(telemetryPacket3);
    return;
  }
  // With an empty list a page is dropped unless its index is 0. Only the last entry is compared:
  // indices 0, 10, 10, 20 leave 0, 10, 20.
  if (tele3PacketsNum == 0 || tele3PacketsNum >= TELE3_LIST) return;
  if (telemetryPackets3[tele3PacketsNum - 1].page.firstPointIndex != telemetryPacket3.firstPointIndex)
    appendOdoPoints(telemetryPacket3);
}

// A page the queue refuses is dropped here.
void userBlockPage(const uint8_t* page) { (void)telemetry4Push(page); }
void calibrationPage(const uint8_t* page) { process_calibration_telemetry(page + 1); }
void calibration2Page(const uint8_t* page) { process_calibration_telemetry2(page + 1); }

struct PageHandler {
  uint8_t type;
  void (*handle)(const uint8_t* page);
};
// A type not listed runs no handler, though its page still lands in robot_telemetry_buf.
const PageHandler HANDLERS[] = {
    {1, movementPage}, {2, moveReportPage},  {3, odoPointsPage},
    {4, userBlockPage}, {5, calibrationPage}, {6, calibration2Page},
};

}  // namespace

bool ObstaclePrompt::due(uint8_t curMovement, uint8_t alarmDir, double now) {
  if (curMovement == NO_MOVEMENT || alarmDir == 0) {
    present = false;
    return false;
  }
  if (!present) {
    present = true;
    // An obstacle first seen at 100.0 is due at the first call after 100.2, then after 110.2.
    at = now + PROMPT_DELAY_SEC;
  }
  if (!(now > at)) return false;
  // Counted from the planned time, not from now, so late calls do not shift the rhythm.
  at += PROMPT_REPEAT_SEC;
  return true;
}

void motors_telemetry_reset() { obstaclePrompt = ObstaclePrompt{}; }

void motors_handle_telemetry_page(const uint8_t* page) {
  {
    // The lock ends with this block, because handlers take motorsLock themselves.
    std::lock_guard<std::mutex> guard(motorsLock);
    std::memcpy(robot_telemetry_buf, page, sizeof robot_telemetry_buf);
  }
  for (const PageHandler& h : HANDLERS)
    if (h.type == page[0]) h.handle(page);
}

}  // namespace qxrobot
