// The IMU record a device answer leaves for the stream output and the router's IMU
// cache: 39 packed bytes, either raw sensor values or the device's fused estimate.
#pragma once

#include <cstdint>

constexpr uint8_t STREAM_IMU_DATA_BYTES = 33;
// Offsets inside StreamIMUData::data.
constexpr uint8_t STREAM_IMU_RAW_VALUES = 18;    // 9 x int16: accelerometer, gyroscope, compass
constexpr uint8_t STREAM_IMU_RAW_FLAGS = 18;
constexpr uint8_t STREAM_IMU_FUSED_VALUES = 32;  // 3 x int32 position, 4+3+3 x int16
constexpr uint8_t STREAM_IMU_FUSED_FLAGS = 32;

#pragma pack(push, 1)
struct StreamIMUData {
  uint8_t address;
  uint8_t isRaw;       // 1 raw sensor data, 0 fused data
  uint32_t timestamp;  // work time, ms
  uint8_t data[STREAM_IMU_DATA_BYTES];
};
#pragma pack(pop)
static_assert(sizeof(StreamIMUData) == 39, "the IMU record is 39 bytes");

// The record the next IMU stream frame carries.
extern StreamIMUData IMUDataForStream;
