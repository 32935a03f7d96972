// The robot program's side of the motors board: the pending records waiting to be
// sent, the telemetry the board reported, its identity, and the pieces of the
// user-data block built from them. The link that moves them is motors_board.h.
// Everything here is guarded by motorsLock (lock_order.h), as writers run in the main
// thread and in both beacon-reader threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "main/api_records.h"

namespace qxrobot {

extern std::mutex motorsLock;

template <class T>
struct PendingRecord {
  T rec{};
  bool updated = false;  // waiting to be sent; a new record overwrites a waiting one
};

extern PendingRecord<QuorvantixMotorsSettings2> motorsCmd2;
extern PendingRecord<QuorvantixRobotProgramItem2> robotProgramItem2;
extern PendingRecord<QuorvantixRobotCommand> robotCommand;
extern PendingRecord<QuorvantixRobotPosition> robotPositionUsound;
extern PendingRecord<QuorvantixRobotPosition> robotPositionRealsense;
extern PendingRecord<QuorvantixRobotPosition> robotAngle;

enum PositionSource : uint8_t { psUltrasound = 0, psRealsense = 1 };

void motors_set_command(uint8_t mode, uint8_t moveType, uint8_t speed, uint8_t value);
void motors_set_robot_program_item(uint8_t index, uint8_t total, uint8_t opCode, int16_t param1, int16_t param2,
                                   int16_t param3, uint8_t pathId, uint8_t buttonId, uint8_t extMode, uint8_t ext1,
                                   uint8_t ext2, uint8_t ext3);
void motors_set_robot_command(uint8_t commandId, int16_t param1, int16_t param2, int16_t param3);
// Fills the ultrasound or the camera record; any other source is ignored.
void motors_set_robot_position(int32_t x, int32_t y, int32_t z, uint8_t bad, uint16_t angle, uint8_t mismatch,
                               uint8_t source);
void motors_set_robot_angle(uint16_t angle, uint8_t mismatch, int16_t gyroZ);
bool motors_robot_program_item_busy();
bool motors_robot_command_item_busy();

// Page transfers waiting (with the 64-byte robot command record of the host).
constexpr size_t ROBOT_COMMAND_SIZE = 64;
extern uint8_t robotCommandBuffer[ROBOT_COMMAND_SIZE];
extern bool writeRobotSettingsNeeded;
extern bool readRobotSettingsNeeded;
extern bool writeMovementFileNeeded;
extern bool writeRobotCommandNeeded;
// The record: zero, the command, the tag, the 16 parameter bytes; marks it for the board.
void setRobotCommand(uint8_t cmd, const uint8_t* params16);

// Telemetry page 1 as the board sends it: little-endian, no padding.
#pragma pack(push, 1)
struct TelemetryPacket1 {
  uint8_t id, lidars_status, robot_state, vbat_x100mv;
  uint16_t ibat_x10ma;
  uint8_t motors_power_left, motors_power_right;
  int16_t left_odo_speed_mms, right_odo_speed_mms;
  uint16_t left_odo_path_cm, right_odo_path_cm;
  int16_t robot_pos_x_cm, robot_pos_y_cm;
  uint8_t flags, cur_movement, total_movements, movement_flags;
  uint8_t lidar_alarm_dir, lidar_alarm_range_x2cm, lidar_alarm_real_range_x2cm;
  int16_t desired_speed_cms, globalAngle;
  uint8_t moveType;
  int16_t deviationAngle, nimbetAngle;
  float pidRot_vp, pidRot_vi, pidRot_vd;
  int16_t kallman_x_cm, kallman_y_cm;
  uint32_t flags1;
  uint8_t reserved2[4];
  uint8_t stopDevAngle;
};
static_assert(sizeof(TelemetryPacket1) == 61, "telemetry page 1 keeps 61 bytes");
extern TelemetryPacket1 telemetryPacket1;

// Telemetry page 2: a movement report (its meaning is the board's).
struct MvReportTelemetry {
  uint8_t moveIndex, moveId;
  uint8_t report[8];
  uint8_t nextMoveId;
  uint8_t nextReport[8];
  int32_t curOdoX, curOdoY;
  int16_t curOdoAngle;
  uint8_t sendNeeded;
};
struct TelemetryPacket2 {
  uint8_t id;
  MvReportTelemetry report;
};
static_assert(sizeof(TelemetryPacket2) == 31, "telemetry page 2 keeps 31 bytes");

// Telemetry page 3: ten wanted odometry points.
struct OdoPoint {
  int16_t x_cm, y_cm;
};
struct TelemetryPacket3 {
  uint8_t id, firstPointIndex, totalPointsNum;
  OdoPoint points[10];
};
static_assert(sizeof(TelemetryPacket3) == 43, "telemetry page 3 keeps 43 bytes");
struct TelemetryPacket3Item {
  TelemetryPacket3 page;
  uint8_t sendNeeded;
};
#pragma pack(pop)

constexpr size_t ROBOT_TELEMETRY_PAGE = 64;
extern uint8_t robot_telemetry_buf[ROBOT_TELEMETRY_PAGE];  // the last page read
extern bool telemetry1Updated_4movement;
extern TelemetryPacket2 telemetryPacket2;
extern TelemetryPacket3 telemetryPacket3;
extern TelemetryPacket3Item telemetryPackets3[256];
extern uint16_t tele3PacketsNum;

// The camera's position and angle, written by the main loop.
struct Telemetry2 {
  int16_t robot_pos_realsense_x_cm = 0;
  int16_t robot_pos_realsense_y_cm = 0;
  uint16_t robot_angle_realsense_decidegrees = 0;
};
extern Telemetry2 telemetry2;

// Queue of telemetry-4 pages, sent on in the user data: 62 bytes each (id, size, data).
constexpr size_t TELE4_ITEM_SIZE = 62;
constexpr size_t TELE4_QUEUE = 64;
// Takes a type-4 page (64 bytes) into the queue under the board's rules; true when queued.
bool telemetry4Push(const uint8_t* page);
size_t telemetry4Count();

// Odometry board identity.
extern uint8_t odoVersionMajor, odoVersionMinor, odoVersionMinor2;
extern char odo_cpu_id_short[16];
extern bool odo_cpu_id_received;

// Start values of everything above.
void motors_board_init();

// User-data pieces; each returns the bytes it wrote.
int getExtraPayloadData1(uint8_t* buf);  // battery, encoders, position: 19
int getExtraPayloadData2(uint8_t* buf);  // movement, lidar alarm, angles, positions: 19
int getExtraPayloadData3(uint8_t* buf);  // angles and the waypoint checksum: 8
int pidsGetData(uint8_t* buf);           // 12
// The 0x3106 block after the size bytes already in buf; returns the bytes added (0 when
// the queue is empty). The whole block stays within maxSize.
int telemetry4GetPayload(uint8_t* buf, int size, int maxSize);

}  // namespace qxrobot
