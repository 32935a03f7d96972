/*
 * Checks the getters that decode single bits, bit groups and table indexes from bytes of the
 * settings record. The tests write a raw byte straight into the global record, call the getter and
 * compare, with no file or cflash_init involved. The fixture zeroes the record before each test,
 * and the table loops put each byte back to 0 because several rows share one byte.
 */
#include "settings_fixture.h"

namespace {

using SettingsGetters = SettingsStoreTest;

tmode_saveable& modes() { return saveable_data_cflash.mode_saveable; }

struct FlagCase {
  const char* name;
  // A pointer to member lets one table address different bytes of the modes block.
  uint8_t tmode_saveable::*field;
  int bit;
  bool (*getter)();
  // True where a set bit means off, so the getter returns true while the bit is clear.
  bool inverted;
};

const FlagCase flagCases[] = {
    {"quality stream", &tmode_saveable::protocol_flags, 7, cflash_QualityStreamEnabled, false},
    {"raw distances", &tmode_saveable::interfacesControlFlags, 5, streamRawDistancesEnabled, false},
    {"telemetry", &tmode_saveable::interfacesControlFlags, 7, streamTelemetryEnabled, false},
    {"submap islands", &tmode_saveable::mode_b12, 5, submapIslandsEnabled, false},
    {"total emission", &tmode_saveable::mode_b12, 6, mfNIA_totalEmissionMode, false},
    {"approach control", &tmode_saveable::mode_b12, 7, isApproachCtrlMode, false},
    {"debug records", &tmode_saveable::mode_b9, 2, streamDebuggingEnabled, false},
    {"global time stamps", &tmode_saveable::mode_b9, 3, isGlobalStreamingTimestamp, false},
    {"RS485 to beacons", &tmode_saveable::mode_b9, 4, useRS485ForModemToBeaconCommunication, false},
    {"coordinate frames", &tmode_saveable::mode_b9, 5, streamLocationsEnabled, true},
    {"radio resiliency", &tmode_saveable::mode_b9, 6, radioResiliencyEnabled, false},
    {"mobile address in NMEA", &tmode_saveable::mode_b9, 7, nimbetAddressInNMEA, false},
};

TEST_F(SettingsGetters, EachFlagReadsItsOwnBit) {
  for (const FlagCase& c : flagCases) {
    SCOPED_TRACE(c.name);
    modes().*c.field = static_cast<uint8_t>(1u << c.bit);
    EXPECT_EQ(c.getter(), !c.inverted);
    // The complement sets the seven other bits. A getter that looks at a wrong bit of the same
    // byte, or at the whole byte, fails on one of the two patterns.
    modes().*c.field = static_cast<uint8_t>(~(1u << c.bit));
    EXPECT_EQ(c.getter(), c.inverted);
    modes().*c.field = 0;
  }
}

struct FieldCase {
  const char* name;
  uint8_t* field;
  uint8_t value;
  uint32_t (*getter)();
  uint32_t expected;
};

// Gives getters that return uint8_t the uint32_t signature the table needs; those that already
// return uint32_t go in directly.
template <uint8_t (*G)()>
uint32_t widen() {
  return G();
}

TEST_F(SettingsGetters, BitFieldsAndFallbacks) {
  trouter_saveable& r = saveable_data_cflash.router_saveable;
  // Values carry set bits around the tested group to show that they are masked out. Streaming mode
  // sits in bits 5 and 6: 0x60 gives 3, 0x40 gives 2, and 0x9F, which has all the others set,
  // gives 0. TDMA mode sits in bits 2 and 3, so 0xF8 gives 2 while 0xF3 gives 0. The speed index
  // drops its high nibble, so 0xF2 acts as index 2, and the indexes tested above 6 fall back to
  // 115200.
  const FieldCase cases[] = {
      {"serial mode 6", &modes().protocol_flags, 0xF6, widen<cflash_GetSerialMode>, 6},
      {"serial mode 1", &modes().protocol_flags, 0x01, widen<cflash_GetSerialMode>, 1},
      {"streaming mode", &modes().protocol_flags, 0x60, widen<getStreamingMode>, 3},
      {"streaming mode neighbours", &modes().protocol_flags, 0x9F, widen<getStreamingMode>, 0},
      {"streaming mode 2", &modes().protocol_flags, 0x40, widen<getStreamingMode>, 2},
      {"geofencing pin", &modes().mode_b12, 0xFE, widen<geofencingPinMode>, 2},
      {"jitter mode", &r.jitterAndTdmaMode, 0xF3, widen<getJitterMode>, 3},
      {"TDMA mode", &r.jitterAndTdmaMode, 0xF8, widen<getTDMAMode>, 2},
      {"TDMA neighbours", &r.jitterAndTdmaMode, 0xF3, widen<getTDMAMode>, 0},
      {"resiliency 0 means 10", &modes().mode_b14, 0, radioResiliencyTimeout_sec, 10},
      {"resiliency hard default", &modes().mode_b14, 30, radioResiliencyTimeout_sec, 30},
      {"resiliency 255", &modes().mode_b14, 255, radioResiliencyTimeout_sec, 255},
      {"uart index 0", &modes().uart_speed_index, 0, getUartSpeed, 500000},
      {"uart index 1", &modes().uart_speed_index, 1, getUartSpeed, 4800},
      {"uart index 2", &modes().uart_speed_index, 2, getUartSpeed, 9600},
      {"uart index 3", &modes().uart_speed_index, 3, getUartSpeed, 19200},
      {"uart index 4", &modes().uart_speed_index, 4, getUartSpeed, 38400},
      {"uart index 5", &modes().uart_speed_index, 5, getUartSpeed, 57600},
      {"uart index 6", &modes().uart_speed_index, 6, getUartSpeed, 115200},
      {"uart index 7", &modes().uart_speed_index, 7, getUartSpeed, 115200},
      {"uart index 9", &modes().uart_speed_index, 9, getUartSpeed, 115200},
      {"uart index 15", &modes().uart_speed_index, 15, getUartSpeed, 115200},
      {"uart high bits ignored", &modes().uart_speed_index, 0xF2, getUartSpeed, 9600},
      {"key frame period", &modes().mode_flags, 0, widen<getTimeResetKeyFramePeriod>, 10},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    *c.field = c.value;
    EXPECT_EQ(c.getter(), c.expected);
    *c.field = 0;
  }
}

// The speed is the UART speed divided by 11 as an integer and then multiplied by 8. For 115200
// that is 10472 * 8 = 83776, whereas multiplying first would give 83781. Index 1 gives 436 * 8 =
// 3488, and index 12 uses the 115200 fallback.
TEST_F(SettingsGetters, Rs485SpeedDividesBeforeScalingAndIsZeroWhenOff) {
  struct Case {
    uint8_t index;
    bool rs485;
    uint32_t expected;
  } cases[] = {{6, true, 83776}, {1, true, 3488}, {0, true, 363632}, {12, true, 83776}, {6, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.index) << " " << c.rs485);
    modes().uart_speed_index = c.index;
    // 0x10 sets bit 4 alone and 0xEF sets all the others, so the zero result depends on that bit
    // and not on an empty byte.
    modes().mode_b9 = c.rs485 ? 0x10 : 0xEF;
    EXPECT_EQ(rs485ForBeaconsSpeed(), c.expected);
  }
}

}  // namespace
