/*
 * Keeps the data shared between the robot program and the motors board link, and builds parts of
 * the user data from it. Setters fill a slot and mark it as waiting, and the link's service takes
 * it on a later pass; telemetry comes the other way and is read by the payload builders. The
 * functions here take motorsLock themselves, so a caller must not already hold it. The one lock
 * also keeps a multi-field record or payload from mixing old and new values.
 */
#include "main/motors_data.h"

#include <algorithm>
#include <cstring>

#include "main/motors_board.h"
#include "main/movement.h"
#include "main/robot_files.h"
#include "main/robot_command.h"
#include "main/robot_utils.h"

namespace qxrobot {

std::mutex motorsLock;

PendingRecord<QuorvantixMotorsSettings2> motorsCmd2;
PendingRecord<QuorvantixRobotProgramItem2> robotProgramItem2;
PendingRecord<QuorvantixRobotCommand> robotCommand;
PendingRecord<QuorvantixRobotPosition> robotPositionUsound;
PendingRecord<QuorvantixRobotPosition> robotPositionRealsense;
PendingRecord<QuorvantixRobotPosition> robotAngle;

uint8_t robotCommandBuffer[ROBOT_COMMAND_SIZE];
bool writeRobotSettingsNeeded = false;
// This flag and the next start true, so the first passes with an open port read the settings page
// and send the movement pages unasked.
bool readRobotSettingsNeeded = true;
bool writeMovementFileNeeded = true;
bool writeRobotCommandNeeded = false;

TelemetryPacket1 telemetryPacket1;
uint8_t robot_telemetry_buf[ROBOT_TELEMETRY_PAGE];
bool telemetry1Updated_4movement = false;
TelemetryPacket2 telemetryPacket2;
TelemetryPacket3 telemetryPacket3;
TelemetryPacket3Item telemetryPackets3[256];
uint16_t tele3PacketsNum = 0;
Telemetry2 telemetry2;

uint8_t odoVersionMajor = 0, odoVersionMinor = 0, odoVersionMinor2 = 0;
char odo_cpu_id_short[16] = "000000";
bool odo_cpu_id_received = false;

namespace {

uint8_t telemetryPackets4[TELE4_QUEUE][TELE4_ITEM_SIZE];
// Equal indices mean an empty queue.
uint8_t tele4Packet_in = 0, tele4Packet_out = 0;
// The page queued last, kept after it has left the queue so that a repeat of it can still be
// recognised.
uint8_t lastTele4Packet[TELE4_ITEM_SIZE];
// A queue entry holds the id, the size and 60 data bytes; the block takes size + 2
// bytes from the third on, so a larger size cannot be sent whole.
constexpr uint8_t TELE4_MAX_SIZE = TELE4_ITEM_SIZE - 4;

// Record and mark change under one lock, so the link cannot take a half-written record.
template <class T>
void put(PendingRecord<T>& slot, const T& rec) {
  std::lock_guard<std::mutex> guard(motorsLock);
  slot.rec = rec;
  slot.updated = true;
}

// reserved[1] tells the kinds of record apart: the callers pass 1 for ultrasound, 2 for the camera
// and 3 for an angle alone.
QuorvantixRobotPosition positionRecord(int32_t x, int32_t y, int32_t z, uint16_t angle, uint8_t bad, uint8_t source,
                                       uint8_t mismatch) {
  QuorvantixRobotPosition p{};
  p.x_mm = x;
  p.y_mm = y;
  p.z_mm = z;
  p.angle = angle;
  p.reserved[0] = bad;
  p.reserved[1] = source;
  p.reserved[2] = mismatch;
  return p;
}

// Moves at past the bytes written, so the order of the put calls is the layout of the block.
void put16(uint8_t* buf, int& at, uint32_t v) {
  copy_2bytes_to_ptr(v, buf + at);
  at += 2;
}

void put8(uint8_t* buf, int& at, uint8_t v) { buf[at++] = v; }

}  // namespace

void motors_set_command(uint8_t mode, uint8_t moveType, uint8_t speed, uint8_t value) {
  QuorvantixMotorsSettings2 c{};
  c.mode = mode;
  c.moveType = moveType;
  c.levelPercents = speed;
  c.param1 = value;
  put(motorsCmd2, c);
}

// An item still waiting would be overwritten and lost, so MovementCore::run checks
// motors_robot_program_item_busy before handing over the next one.
void motors_set_robot_program_item(uint8_t index, uint8_t total, uint8_t opCode, int16_t param1, int16_t param2,
                                   int16_t param3, uint8_t pathId, uint8_t buttonId, uint8_t extMode, uint8_t ext1,
                                   uint8_t ext2, uint8_t ext3) {
  QuorvantixRobotProgramItem2 item{index, total, opCode, param1, param2, param3, pathId, buttonId, extMode, ext1, ext2, ext3};
  put(robotProgramItem2, item);
}

void motors_set_robot_command(uint8_t commandId, int16_t param1, int16_t param2, int16_t param3) {
  put(robotCommand, QuorvantixRobotCommand{commandId, param1, param2, param3});
}

void motors_set_robot_position(int32_t x, int32_t y, int32_t z, uint8_t bad, uint16_t angle, uint8_t mismatch,
                               uint8_t source) {
  if (source == psUltrasound) put(robotPositionUsound, positionRecord(x, y, z, angle, bad, 1, mismatch));
  // The camera record carries zero for bad and mismatch, whatever the caller passed.
  if (source == psRealsense) put(robotPositionRealsense, positionRecord(x, y, z, angle, 0, 2, 0));
}

void motors_set_robot_angle(uint16_t angle, uint8_t mismatch, int16_t gyroZ) {
  // An angle record has no position: x_mm carries gyroZ, while y_mm and z_mm stay zero.
  put(robotAngle, positionRecord(gyroZ, 0, 0, angle, 0, 3, mismatch));
}

// False means the link has taken the item from its slot, not that the board has accepted it.
bool motors_robot_program_item_busy() {
  std::lock_guard<std::mutex> guard(motorsLock);
  return robotProgramItem2.updated;
}

// Looks at the motion command slot motorsCmd2; a waiting robotCommand does not count.
bool motors_robot_command_item_busy() {
  std::lock_guard<std::mutex> guard(motorsLock);
  return motorsCmd2.updated;
}

// The command stands at byte 3, the tag starts at 4 and the parameters fill bytes 7 to 22.
// writeCommandPage sends from byte 3 on, so the command becomes data byte 0 of the page. A command
// not yet sent is overwritten.
void setRobotCommand(uint8_t cmd, const uint8_t* params16) {
  std::lock_guard<std::mutex> guard(motorsLock);
  std::memset(robotCommandBuffer, 0, sizeof robotCommandBuffer);
  robotCommandBuffer[3] = cmd;
  std::memcpy(robotCommandBuffer + 4, ROBOT_COMMAND_TAG, sizeof ROBOT_COMMAND_TAG);
  std::memcpy(robotCommandBuffer + 7, params16, 16);
  writeRobotCommandNeeded = true;
}

bool telemetry4Push(const uint8_t* page) {
  std::lock_guard<std::mutex> guard(motorsLock);
  if (tele4Packet_in != tele4Packet_out) return false;  // only into an empty queue
  // The id and size bytes count too: a size byte of 10 gives a length of 12.
  size_t length = static_cast<size_t>(page[1]) + 2;
  // Sizes 0 to 2 and sizes above 58 are refused. The upper bound also keeps the compare below
  // within the 62 stored bytes.
  if (length <= 4 || page[1] > TELE4_MAX_SIZE) return false;
  // A page equal to the one queued last is taken as a repeat, even if that one has already been
  // sent on.
  if (std::memcmp(page, lastTele4Packet, length) == 0) return false;
  // It also counts as a repeat when the first 14 bytes match and bytes 14 and 15 are zero,
  // whatever follows them.
  if (std::memcmp(page, lastTele4Packet, 14) == 0 && page[14] == 0 && page[15] == 0) return false;
  std::memcpy(telemetryPackets4[tele4Packet_in], page, TELE4_ITEM_SIZE);
  std::memcpy(lastTele4Packet, page, TELE4_ITEM_SIZE);
  tele4Packet_in = static_cast<uint8_t>((tele4Packet_in + 1) % TELE4_QUEUE);
  return true;
}

size_t telemetry4Count() {
  std::lock_guard<std::mutex> guard(motorsLock);
  // Adding the queue size first keeps the difference from going below zero after a wrap: in 0 and
  // out 63 give (0 + 64 - 63) % 64 = 1.
  return (tele4Packet_in + TELE4_QUEUE - tele4Packet_out) % TELE4_QUEUE;
}

void motors_board_init() {
  std::lock_guard<std::mutex> guard(motorsLock);
  for (auto* p : {&robotPositionUsound, &robotPositionRealsense, &robotAngle}) *p = {};
  motorsCmd2 = {};
  robotProgramItem2 = {};
  robotCommand = {};
  std::memset(robotCommandBuffer, 0, sizeof robotCommandBuffer);
  writeRobotSettingsNeeded = false;
  readRobotSettingsNeeded = true;
  writeMovementFileNeeded = true;
  writeRobotCommandNeeded = false;
  telemetryPacket1 = TelemetryPacket1{};
  // 255 means no movement. A plain zero would read as movement 0 under way, and MovementCore::run
  // would mark a task as executing.
  telemetryPacket1.cur_movement = 255;
  std::memset(robot_telemetry_buf, 0, sizeof robot_telemetry_buf);
  telemetry1Updated_4movement = false;
  telemetryPacket2 = TelemetryPacket2{};
  telemetryPacket3 = TelemetryPacket3{};
  // Old entries of the list stay in memory; with a count of 0 they are overwritten as new pages
  // are appended.
  tele3PacketsNum = 0;
  telemetry2 = Telemetry2{};
  tele4Packet_in = tele4Packet_out = 0;
  std::memset(lastTele4Packet, 0, sizeof lastTele4Packet);
  odoVersionMajor = odoVersionMinor = odoVersionMinor2 = 0;
  std::strcpy(odo_cpu_id_short, "000000");
  odo_cpu_id_received = false;
  // Runs with motorsLock still held, which works because the link's reset takes no lock.
  motors_link_init();
}

int getExtraPayloadData1(uint8_t* buf) {
  std::lock_guard<std::mutex> guard(motorsLock);
  const TelemetryPacket1& t = telemetryPacket1;
  int at = 0;
  put8(buf, at, t.vbat_x100mv);
  put16(buf, at, t.ibat_x10ma);
  put8(buf, at, 11);
  put8(buf, at, t.motors_power_left);
  put8(buf, at, t.motors_power_right);
  put16(buf, at, static_cast<uint16_t>(t.left_odo_speed_mms));
  put16(buf, at, static_cast<uint16_t>(t.right_odo_speed_mms));
  // Paths are capped rather than wrapped: 40000 cm is sent as 32700.
  put16(buf, at, std::min<uint16_t>(t.left_odo_path_cm, 32700));
  put16(buf, at, std::min<uint16_t>(t.right_odo_path_cm, 32700));
  put16(buf, at, static_cast<uint16_t>(t.robot_pos_x_cm));
  put8(buf, at, t.flags);
  put16(buf, at, static_cast<uint16_t>(t.robot_pos_y_cm));
  return at;
}

int getExtraPayloadData2(uint8_t* buf) {
  std::lock_guard<std::mutex> guard(motorsLock);
  const TelemetryPacket1& t = telemetryPacket1;
  int at = 0;
  put8(buf, at, t.lidars_status);
  put8(buf, at, t.robot_state);
  put8(buf, at, t.cur_movement);
  put8(buf, at, t.total_movements);
  put8(buf, at, t.movement_flags);
  put8(buf, at, t.lidar_alarm_dir);
  put8(buf, at, t.lidar_alarm_range_x2cm);
  put8(buf, at, t.lidar_alarm_real_range_x2cm);
  put16(buf, at, static_cast<uint16_t>(t.nimbetAngle));
  // The speed has one byte here, so -20 is sent as 0 and 300 as 255.
  put8(buf, at, static_cast<uint8_t>(std::clamp<int>(t.desired_speed_cms, 0, 255)));
  put16(buf, at, static_cast<uint16_t>(t.robot_pos_x_cm));
  put16(buf, at, static_cast<uint16_t>(t.robot_pos_y_cm));
  put16(buf, at, static_cast<uint16_t>(telemetry2.robot_pos_realsense_x_cm));
  put16(buf, at, static_cast<uint16_t>(telemetry2.robot_pos_realsense_y_cm));
  return at;
}

int getExtraPayloadData3(uint8_t* buf) {
  // Must come before motorsLock is taken. The checksum takes waypointLock, and MovementCore::run
  // takes motorsLock while holding waypointLock, so the opposite order here could deadlock.
  int32_t checksum = MovementCore::calcWaypointsCheckSum();
  std::lock_guard<std::mutex> guard(motorsLock);
  int at = 0;
  put8(buf, at, telemetryPacket1.stopDevAngle);
  put16(buf, at, static_cast<uint16_t>(telemetryPacket1.globalAngle));
  put16(buf, at, telemetry2.robot_angle_realsense_decidegrees);
  // This byte tells whether the word after it holds a checksum; a negative result gives 0 in both.
  put8(buf, at, checksum < 0 ? 0 : 1);
  put16(buf, at, checksum < 0 ? 0 : static_cast<uint32_t>(checksum));
  return at;
}

namespace {
// A float field as an integer (truncated), its low 16 bits; out-of-range values and
// NaN would be undefined in a plain cast, so they are taken through 64 bits and clamped.
uint16_t pidWord(float v) {
  // NaN is the one value that differs from itself; it becomes 0.
  if (!(v == v)) return 0;
  double d = std::clamp<double>(v, -2147483648.0, 2147483647.0);
  // -1.7 is cut to -1 and gives 0xFFFF; 70000.5 is cut to 70000, which is 0x11170, and gives
  // 0x1170.
  return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int64_t>(d)) & 0xFFFF);
}
}  // namespace

int pidsGetData(uint8_t* buf) {
  std::lock_guard<std::mutex> guard(motorsLock);
  const TelemetryPacket1& t = telemetryPacket1;
  int at = 0;
  put16(buf, at, pidWord(t.pidRot_vp));
  put16(buf, at, pidWord(t.pidRot_vi));
  put16(buf, at, pidWord(t.pidRot_vd));
  put16(buf, at, static_cast<uint16_t>(t.kallman_x_cm));
  put16(buf, at, static_cast<uint16_t>(t.kallman_y_cm));
  // A constant zero word that fills the block up to its 12 bytes.
  put16(buf, at, 0);
  return at;
}

// The block starts at byte 52, or at size if that is further on, and the gap is zeroed. With size
// 40 and an entry size byte of 10, count is 12: bytes 40 to 51 are cleared, the mark takes 52 and
// 53, the data 54 to 65, and the result is 66 - 40 = 26.
int telemetry4GetPayload(uint8_t* buf, int size, int maxSize) {
  constexpr int TRAILER_AT = 52;
  std::lock_guard<std::mutex> guard(motorsLock);
  if (tele4Packet_in == tele4Packet_out) return 0;
  const uint8_t* item = telemetryPackets4[tele4Packet_out];
  int count = item[1] + 2;
  int start = std::max(size, TRAILER_AT);
  // An entry that does not fit stays queued for a later call, and telemetry4Push refuses new pages
  // until it has gone.
  if (start + 2 + count > maxSize) return 0;
  for (int i = size; i < TRAILER_AT; i++) buf[i] = 0;
  int at = start;
  put16(buf, at, 0x3106);
  std::memcpy(buf + at, item + 2, static_cast<size_t>(count));
  tele4Packet_out = static_cast<uint8_t>((tele4Packet_out + 1) % TELE4_QUEUE);
  return at + count - size;
}

}  // namespace qxrobot
