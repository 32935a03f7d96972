/*
 * Turns a simulated device's values into the bytes it sends, low byte first, and keeps no state.
 * The telemetry block, the IMU block and the compressed word stand alone; the announcement closes
 * an inner frame with its own CRC before simAnswerFrame wraps it.
 */
#include "sim/radio/sim_telemetry.h"

namespace qxsim {

namespace {

void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v));
  put16(b, static_cast<uint16_t>(v >> 16));
}
template <size_t N>
void putAll(Bytes& b, const int16_t (&v)[N]) {
  for (int16_t x : v) put16(b, static_cast<uint16_t>(x));
}

// The top three bits tell the kinds apart, so the value is cut to 13 bits. 3300 mV gives 0x0CE4
// awake and 0x4CE4 with lowPowerSleep; the sleep flags count for Vcc alone.
uint16_t voltageWord(const SimShortTelemetry& t) {
  const uint16_t special = t.millivolts & 0x1FFF;
  switch (t.kind) {
    case SimVoltageWord::UsZero: return static_cast<uint16_t>(0x2000 | special);
    case SimVoltageWord::V3v3: return static_cast<uint16_t>(0x6000 | special);
    case SimVoltageWord::Nothing: return 0xE000;
    default:
      return static_cast<uint16_t>((t.millivolts & 0x1FFF) | (t.lowPowerSleep ? 0x4000 : 0) |
                                   (t.deepSleep ? 0x8000 : 0));
  }
}

uint16_t crc16(const uint8_t* b, size_t n) {
  uint16_t c = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= b[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
  }
  return c;
}

}  // namespace

Bytes simShortTelemetry(const SimShortTelemetry& t) {
  Bytes b;
  put16(b, voltageWord(t));
  b.push_back(t.value);
  b.push_back(t.telemetryCase);
  put32(b, t.word);
  return b;
}

uint32_t simCompressedWorkTime(uint8_t seconds, int16_t threshold, uint16_t amplitude) {
  // The mask keeps a negative threshold's sign bits out of the amplitude: seconds 5, threshold -1
  // and amplitude 1 give 0x8007FFC5.
  return 0x80000000u | (static_cast<uint32_t>(amplitude & 0x0FFF) << 18) |
         (static_cast<uint32_t>(static_cast<uint16_t>(threshold) & 0x0FFF) << 6) | (seconds & 0x3Fu);
}

Bytes simImuBlock(uint8_t control, const SimImu& imu) {
  Bytes b;
  // Raw mode returns early, so bits 0-3 have no effect with bit 7 set: 0x91 gives the 6
  // accelerometer bytes and no position.
  if (control & 0x80) {
    if (control & 0x10) putAll(b, imu.accel);
    if (control & 0x20) putAll(b, imu.gyro);
    if (control & 0x40) putAll(b, imu.compass);
    return b;
  }
  if (control & 0x01)
    for (int32_t p : imu.position) put32(b, static_cast<uint32_t>(p));
  if (control & 0x02) putAll(b, imu.quaternion);
  if (control & 0x04) putAll(b, imu.velocity);
  if (control & 0x08) putAll(b, imu.acceleration);
  return b;
}

Bytes simAnnouncement(uint8_t sender, bool badEmbeddedCrc) {
  Bytes embedded = {0xFF, 0x47, 0x20, 0x00, 0x00};
  const uint16_t c = static_cast<uint16_t>(crc16(embedded.data(), embedded.size()) ^ (badEmbeddedCrc ? 1 : 0));
  put16(embedded, c);
  return simAnswerFrame(sender, 91, embedded);
}

}  // namespace qxsim
