// The 39-byte IMU record of a device answer: cached by the router for the host and
// streamed by the stream output.
#pragma once

#include <cstdint>

constexpr uint8_t STREAM_IMU_DATA_BYTES = 33;

#pragma pack(push, 1)
struct StreamIMUData {
  uint8_t address;
  uint8_t isRaw;       // 1 raw sensor data, 0 fused data
  uint32_t timestamp;  // work time, ms
  uint8_t data[STREAM_IMU_DATA_BYTES];
};
#pragma pack(pop)

static_assert(sizeof(StreamIMUData) == 39, "the IMU record is 39 bytes on every target");
