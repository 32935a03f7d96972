/*
 * Moves fresh data from the main reader and the camera into the rest of the program.
 * processNimbetData and processRealsenseData look at updated or ready flags under the source's
 * lock, copy the value and clear the flag, so each sample is used once. Positions and yaw go to
 * sensors, settings and commands raise write flags for the motors side, and camera poses go to
 * telemetry2 and the motors. Where locks nest here, the reader's lock is taken first, then
 * motorsLock or the camera's lock; the reverse order elsewhere could deadlock.
 */
#include "main/robot_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "main/calibration.h"
#include "main/sensor_core.h"
#include "main/localtime.h"
#include "main/main_beacon.h"
#include "main/motors_data.h"
#include "main/robot_command.h"
#include "main/robot_state.h"
#include "main/sound.h"

namespace qxrobot {

bool mainNimbetUpdated = false;
RealsenseItem* realsenseItem = nullptr;

namespace {

constexpr double PROMPT_REPEAT_SEC = 3.0;
constexpr double CAMERA_POSE_PERIOD_SEC = 0.1;

struct MessagePrompt {
  uint8_t code;
  uint8_t id;
  const char* file;
  double lastPlayed;
};

// An entry matches on code and id together, so id 1 gives one sound for a map and another for
// waypoints.
MessagePrompt prompts[] = {
    {rc_map_message, 1, "./sounds/map_changed.wav", -1000.0},
    {rc_map_message, 2, "./sounds/new_map_uploaded.wav", -1000.0},
    {rc_waypoints_message, 1, "./sounds/waypoints_changed.wav", -1000.0},
    {rc_waypoints_message, 2, "./sounds/new_waypoints_uploaded.wav", -1000.0},
};

double lastCameraPoseTime = -1.0;

// Truncates toward zero and clamps instead of wrapping: -19 gives -1, and 400000 gives 32767, not
// 40000.
int16_t toCentimetres(int32_t mm) {
  int32_t cm = mm / 10;
  if (cm > INT16_MAX) return INT16_MAX;
  if (cm < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(cm);
}

// Coordinates are divided by 1000 (1250 becomes 1.25). A position with positionOk false is still
// passed on with that mark and still counts as new.
bool takePosition(QuorvantixNimbet* m) {
  PositionValue p = nimbetGetLatestPosition(m);
  if (!p.ready) return false;
  sensors.setNimbetPos(static_cast<float>(p.x / 1000.0), static_cast<float>(p.y / 1000.0),
                           static_cast<float>(p.z / 1000.0), p.positionOk);
  mainNimbetUpdated = true;
  return true;
}

bool takeYaw(QuorvantixNimbet* m) {
  float yaw = 0;
  bool fresh = false;
  {
    std::lock_guard<std::mutex> guard(m->lock_);
    if (m->fusionIMU.updated) {
      m->fusionIMU.updated = false;
      yaw = m->fusionIMU.angleYaw;
      fresh = true;
    }
    m->rawIMU.updated = false;  // the raw sample itself is not used
  }
  if (fresh) sensors.setNimbetAngle(yaw);
  return fresh;
}

// The file save runs after the reader's lock is released, so the reader is not held up by it.
void takeSettings(QuorvantixNimbet* m) {
  {
    std::lock_guard<std::mutex> guard(m->lock_);
    if (!m->robotSettings_updated) return;
    robotSettings = m->rSettings;
    m->robotSettings_updated = false;
  }
  saveRobotSettings();
  std::lock_guard<std::mutex> guard(motorsLock);
  writeRobotSettingsNeeded = true;
}

// The board's copy and its flag change together under motorsLock. The local copy lets
// handleRobotCommand run with both locks released.
void takeCommand(QuorvantixNimbet* m) {
  uint8_t record[ROBOT_COMMAND_SIZE];
  {
    std::lock_guard<std::mutex> guard(m->lock_);
    if (!m->robotCommand_updated) return;
    std::memcpy(record, m->robotCommand, sizeof record);
    m->robotCommand_updated = false;
    std::lock_guard<std::mutex> motors(motorsLock);
    std::memcpy(robotCommandBuffer, record, sizeof record);
    writeRobotCommandNeeded = true;
  }
  handleRobotCommand(record);
}

void takeWaypoint(QuorvantixNimbet* m) {
  WaypointDataValue w;
  {
    std::lock_guard<std::mutex> guard(m->lock_);
    if (!m->waypointData.updated) return;
    pauseRealsense();
    w = m->waypointData;
    m->waypointData.updated = false;
  }
  std::printf("Movement path: %d \r\n", w.path_index);
  std::printf("Processed movement: %d of %d, type %d .   X: %f   Y: %f\r\n", w.index, w.totalNumber, w.moveType,
              static_cast<double>(w.x), static_cast<double>(w.y));
}

// Poses arriving within 0.1 s of the last used one are dropped, not queued.
void takeCameraPose(const RsPositionValue& pose) {
  double t = getTimeFromStart();
  if (!(t - lastCameraPoseTime > CAMERA_POSE_PERIOD_SEC)) return;
  lastCameraPoseTime = t;
  uint16_t angle = yawToDecidegrees(pose.angle);
  {
    std::lock_guard<std::mutex> guard(motorsLock);
    telemetry2.robot_pos_realsense_x_cm = toCentimetres(pose.x);
    telemetry2.robot_pos_realsense_y_cm = toCentimetres(pose.y);
    telemetry2.robot_angle_realsense_decidegrees = angle;
  }
  motors_set_robot_position(pose.x, pose.y, pose.z, 0, angle, 0, psRealsense);
}

}  // namespace

uint16_t yawToDecidegrees(double yawDeg) {
  // A NaN or infinity has no defined conversion to an integer. For finite input fmod removes whole
  // turns first: -450.25 becomes -90.25, then -902, then 2698.
  if (!std::isfinite(yawDeg)) return 0;
  double d = std::trunc(std::fmod(yawDeg, 360.0) * 10.0);
  if (d < 0) d += 3600.0;
  if (d >= 3600.0) d -= 3600.0;
  return static_cast<uint16_t>(d);
}

bool processNimbetData() {
  QuorvantixNimbet* m = nimbet_main.load();
  if (!m) return false;
  // Both results are stored before they are combined, since a direct || would skip takeYaw
  // whenever a position was new.
  bool position = takePosition(m);
  bool yaw = takeYaw(m);
  takeSettings(m);
  takeCommand(m);
  takeWaypoint(m);
  return position || yaw;
}

const char* handleRobotCommand(const uint8_t* record) {
  if (std::memcmp(record + 4, ROBOT_COMMAND_TAG, sizeof ROBOT_COMMAND_TAG) != 0) return nullptr;
  uint8_t code = record[3];
  if (code == rc_calibrate) {
    process_robot_calibrate_message();
    return nullptr;
  }
  for (MessagePrompt& p : prompts) {
    if (p.code != code || p.id != record[7]) continue;
    double now = getCurrentTimeSec();
    // A suppressed repeat leaves lastPlayed alone, so a steady stream still plays: after 100.0, a
    // repeat at 102.0 is silent and one at 103.5 sounds.
    if (!(now - p.lastPlayed > PROMPT_REPEAT_SEC)) return nullptr;
    p.lastPlayed = now;
    sound_play_file(p.file);
    return p.file;
  }
  return nullptr;
}

void processRealsenseData() {
  RealsenseItem* item = realsenseItem;
  if (!item) return;
  RsPositionValue pose;
  bool fresh = false;
  {
    std::lock_guard<std::mutex> guard(item->lock_);
    if (item->positionValue.ready) {
      item->positionValue.ready = false;
      pose = item->positionValue;
      fresh = true;
    }
    item->distanceValue.ready = false;  // the distances are not used
  }
  if (fresh) takeCameraPose(pose);
}

// Each call moves the deadline to one second from now: calls at 20.0 and 20.4 leave it at 21.4.
void pauseRealsense() {
  RealsenseItem* item = realsenseItem;
  if (!item) return;
  std::lock_guard<std::mutex> guard(item->lock_);
  realsenseLockTimeout.store(getCurrentTimeSec() + 1.0);
}

void robot_data_init() {
  mainNimbetUpdated = false;
  for (MessagePrompt& p : prompts) p.lastPlayed = -1000.0;
  lastCameraPoseTime = -1.0;
}

}  // namespace qxrobot
