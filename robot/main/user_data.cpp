/*
 * Builds the beacon's user-data block, switching between a status and a movement form at each
 * call. Each helper writes at the position it is given and returns its byte count, which the block
 * builders add up to place the next item.
 */
#include "main/user_data.h"

#include "main/lidars.h"
#include "main/motors_data.h"
#include "main/robot_utils.h"

namespace qxrobot {

namespace {

bool nextIsMovement = false;

// Lidar status and robot state as the last telemetry page gave them.
int statusBytes(uint8_t* buf) {
  std::lock_guard<std::mutex> guard(motorsLock);
  buf[0] = telemetryPacket1.lidars_status;
  buf[1] = telemetryPacket1.robot_state;
  return 2;
}

int deviationAngle(uint8_t* buf) {
  std::lock_guard<std::mutex> guard(motorsLock);
  copy_2bytes_to_ptr(static_cast<uint16_t>(telemetryPacket1.deviationAngle), buf);
  return 2;
}

int statusBlock(uint8_t* buf) {
  // The id takes bytes 0 and 1, so the lidar data starts at offset 2.
  int at = writePayloadId(USER_DATA_ID_STATUS, buf);
  at += lidarsGetData(buf + at);
  at += statusBytes(buf + at);
  at += getExtraPayloadData1(buf + at);
  return at;
}

int movementBlock(uint8_t* buf) {
  int at = writePayloadId(USER_DATA_ID_MOVEMENT, buf);
  at += pidsGetData(buf + at);
  at += getExtraPayloadData2(buf + at);
  at += deviationAngle(buf + at);
  at += getExtraPayloadData3(buf + at);
  return at;
}

}  // namespace

int writePayloadId(uint16_t id, uint8_t* buf) {
  copy_2bytes_to_ptr(id, buf);
  return 2;
}

int prepareUserDataForNimbet(uint8_t* buf) {
  int size = nextIsMovement ? movementBlock(buf) : statusBlock(buf);
  // The turn changes whether or not a telemetry item follows: three calls after userDataInit give
  // 0x3101, 0x3103, 0x3101.
  nextIsMovement = !nextIsMovement;
  // The item is handed the size so far and the limit, because it shares buf with the block before
  // it.
  return size + telemetry4GetPayload(buf, size, USER_DATA_MAX);
}

void userDataInit() { nextIsMovement = false; }

}  // namespace qxrobot
