// The program-side records of the positioning API library's calls, in their natural
// layout. The library binding converts them to and from its packed buffers.
#pragma once

#include <cstdint>

namespace qxrobot {

struct QuorvantixDeviceVersion {
  uint8_t fwVerMajor, fwVerMinor, fwVerMinor2, fwVerDeviceType, fwOptions;
  uint32_t cpuId;
};

struct QuorvantixMotorsSettings {
  uint8_t mode, moveType, levelPercents;
};

struct QuorvantixMotorsSettings2 {
  uint8_t mode, moveType, levelPercents;
  int16_t param1, param2, param3;
  uint8_t reserved[8];
};

struct QuorvantixRobotProgramItem2 {
  uint8_t itemIndex, totalItemsNum, opCode;
  int16_t param1, param2, param3;
  uint8_t b10, b11, b12, b13, b14, b15;
};

struct QuorvantixRobotCommand {
  uint8_t commandId;
  int16_t param1, param2, param3;
};

struct QuorvantixRobotPosition {
  int32_t x_mm, y_mm, z_mm;
  uint16_t angle;
  uint8_t reserved[18];  // [0] bad position, [1] source, [2] yaw mismatch
};
static_assert(sizeof(QuorvantixRobotPosition) == 32, "position record is 32 bytes");

struct QuorvantixRobotTelemetry {
  uint8_t data[64];
};

struct QuorvantixRobotSettings {
  uint8_t page;
  uint8_t data[32];
};

struct QuorvantixFwItem {
  uint8_t buf[32];
  uint32_t offset;
};

struct RobotQ7LidarState {
  uint16_t range_mm;
  uint8_t status;
};

struct QuorvantixRobotQ7Lidars {
  RobotQ7LidarState lidars[12];
  uint32_t timestamp_ms;
  uint8_t reserved[32];
};

// Records of the library calls the program makes no use of: their bytes are passed
// through as they are.
struct QuorvantixData {
  uint8_t data[64];
};

struct QuorvantixRobotProgramItem {
  uint8_t itemIndex, totalItemsNum, opCode;
  int16_t param1, param2, param3;
};

}  // namespace qxrobot
