// What a simulated device puts into its frames to the modem: the 8-byte short telemetry
// block, the IMU block and the announcement. Written from the device's side, apart
// from the modem's decoders, so that tests check one against the other.
#pragma once

#include <cstdint>

#include "sim/radio/sim_radio_frame.h"

namespace qxsim {

// The first word of the block: the supply voltage (with the low-power bits 14 and 15
// of a sleeping device) or one of the special values.
enum class SimVoltageWord : uint8_t { Vcc, UsZero, V3v3, Nothing };

struct SimShortTelemetry {
  SimVoltageWord kind = SimVoltageWord::Vcc;
  uint16_t millivolts = 3300;  // or the special value (13 bits)
  bool lowPowerSleep = false, deepSleep = false;
  uint8_t telemetryCase = 0;   // byte 3
  uint8_t value = 0;           // byte 2
  uint32_t word = 0;           // bytes 4-7
};

// The 8 bytes of the block.
Bytes simShortTelemetry(const SimShortTelemetry& t);
// The compressed working time of cases 0 and 1: the 6-bit seconds counter, the 12-bit
// signed ultrasound threshold and the 12-bit amplitude.
uint32_t simCompressedWorkTime(uint8_t seconds, int16_t threshold, uint16_t amplitude);

// The IMU block as control byte 7 selects it: raw (bit 7) accelerometer (bit 4),
// gyroscope (bit 5), compass (bit 6); fused position (bit 0, int32), quaternion
// (bit 1), velocity (bit 2), acceleration (bit 3).
struct SimImu {
  int16_t accel[3] = {}, gyro[3] = {}, compass[3] = {};
  int32_t position[3] = {};
  int16_t quaternion[4] = {}, velocity[3] = {}, acceleration[3] = {};
};
Bytes simImuBlock(uint8_t control, const SimImu& imu);

// Function 91 with the embedded 0x0020 stream frame (empty payload) devices announce
// themselves with; badEmbeddedCrc spoils that frame's CRC only.
Bytes simAnnouncement(uint8_t sender, bool badEmbeddedCrc = false);

}  // namespace qxsim
