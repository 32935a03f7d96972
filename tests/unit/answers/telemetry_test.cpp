// The short telemetry block: voltages and special values, the compressed working time
// and the map checksum back-off of the inverse system.
#include "main/localtime.h"
#include "unit/answers/answers_fixture.h"

namespace {

// Lays the eight bytes out low byte first: v in bytes 0-1, value in byte 2, kind in byte 3 and w
// in bytes 4-7, so v = 0x6CE4 starts the block with 0xE4, 0x6C. The returned temporary lives until
// the end of the full expression, so its data() may be passed straight to a call but must not be
// kept.
Bytes block(uint16_t v, uint8_t value, uint8_t kind, uint32_t w) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), value, kind, static_cast<uint8_t>(w),
          static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 24)};
}

class TelemetryTest : public AnswersTest {};

TEST_F(TelemetryTest, VoltageWordCases) {
  struct Case {
    uint16_t v;
    uint16_t vcc, v3v3, usZero;
  };
  // The high bits of the word choose the field: 0x0CE4 is 3300 and lands in vcc_mv, while 0x6CE4
  // carries the same 3300 into v_3v3_mv. 0x3000 leaves both voltages at 0 and puts 0x1000 in
  // usZero. 2048 is the constructor's default, so 0xE000 must leave usZero alone.
  const std::vector<Case> cases = {
      {0x3000, 0, 0, 0x1000}, {0x6CE4, 0, 3300, 2048}, {0x0CE4, 3300, 0, 2048}, {0xE000, 0, 0, 2048}};
  for (const Case& c : cases) {
    Device* dev = add(30);
    EXPECT_EQ(get_short_telemetry_data(dev, block(c.v, 0, 1, 0).data()), 8);
    EXPECT_EQ(dev->beaconShortTelemetry.vcc_mv, c.vcc) << std::hex << c.v;
    EXPECT_EQ(dev->beaconShortTelemetry.v_3v3_mv, c.v3v3) << std::hex << c.v;
    EXPECT_EQ(dev->beaconShortTelemetry.usZero, c.usZero) << std::hex << c.v;
    // Taken off the list before it is deleted, so the list keeps no dangling pointer and the next
    // case starts from a fresh record at the same address.
    router.devicesList.remove(30);
    router.deleteDevice(dev);
  }
}

TEST_F(TelemetryTest, CompressedWorkingTime) {
  Device* dev = add(kBeacon);
  get_short_telemetry_data(dev, block(0x0CE4, 0, 1, 1000).data());
  EXPECT_EQ(dev->beaconShortTelemetry.working_time_s, 1000u);
  // Layout of the compressed word: seconds in bits 0-5, threshold in bits 6-17, amplitude from bit
  // 18, and bit 31 as the mark of this form. The 12-bit threshold 0xFFE is sign-extended, which is
  // why 0xFFFE is expected below.
  const uint32_t threshold = 0xFFEu << 6, amp = 0x123u << 18;  // threshold -2
  get_short_telemetry_data(dev, block(0x0CE4, 0, 1, 0x80000000u | amp | threshold | 58).data());
  EXPECT_EQ(dev->beaconShortTelemetry.working_time_s, 1000u) << "a counter rising from 0 adds nothing";
  get_short_telemetry_data(dev, block(0x0CE4, 0, 1, 0x80000000u | 3).data());
  EXPECT_EQ(dev->beaconShortTelemetry.working_time_s, 1060u) << "58 to 3: a minute passed";
  EXPECT_EQ(dev->beaconShortTelemetry.working_time_low, 3);
  // The report before this one had zeros in both ultrasound fields, so the values checked below
  // can only come from this word. Seconds rise from 3 to 40 without wrapping, so the total stays
  // at 1060.
  get_short_telemetry_data(dev, block(0x0CE4, 0, 1, 0x80000000u | amp | threshold | 40).data());
  EXPECT_EQ(dev->beaconShortTelemetry.working_time_s, 1060u);
  EXPECT_EQ(dev->beaconShortTelemetry.telCase.usThAmp.usThreshold, 0xFFFE);
  EXPECT_EQ(dev->beaconShortTelemetry.telCase.usThAmp.usAmp, 0x123);
}

TEST_F(TelemetryTest, CaseFieldsAndRssiUpdate) {
  Device* dev = add(kBeacon);
  get_short_telemetry_data(dev, block(0x0CE4, 0x9C, 0, 5).data());
  EXPECT_EQ(dev->beaconShortTelemetry.rssi, 0x9C);
  EXPECT_TRUE(dev->beaconShortTelemetry.updFlags & 0x01);
  EXPECT_TRUE(dev->sendTelemetryNeeded);
  // Kind 5 splits the word into bytes from the low end: 0x01, 0x02 and 0x03 go to three separate
  // fields.
  get_short_telemetry_data(dev, block(0x0CE4, 0, 5, 0x00030201).data());
  EXPECT_EQ(dev->angleMismatch, 1);
  EXPECT_EQ(dev->powerSaveStatus, 2);
  EXPECT_EQ(dev->imuClickState, 3);
  get_short_telemetry_data(dev, block(0x0CE4, 0, 8, 123456).data());
  EXPECT_EQ(dev->beaconShortTelemetry.timeRTC_min, 123456u);
}

TEST_F(TelemetryTest, MapChecksumBackOff) {
  setInverse(true);
  Device* dev = add(kBeacon);
  router.owlsChecksum = 0x1234;
  router.skipIncorrectMapMessageTimeSec = 0.0;
  for (int i = 0; i < 8; ++i) {
    // Steps one millisecond past the end of the current wait, because a report that comes earlier
    // is not counted.
    clock_.advance(dev->nextMapUploadTimeSec - getCurrentTimeSec() + 0.001);
    get_short_telemetry_data(dev, block(0x0CE4, 20, 2, 0x9999).data());
  }
  EXPECT_EQ(dev->nMapUploadRepeat, 8);
  EXPECT_NEAR(dev->nextMapUploadTimeSec - getCurrentTimeSec(), 40.0, 1e-6);
  EXPECT_TRUE(dev->getDeviceFlag(DEV_FLAG_MAP_CHECKSUM_DIFFERS));
  // Within the wait a bad report changes nothing.
  get_short_telemetry_data(dev, block(0x0CE4, 20, 2, 0x9999).data());
  EXPECT_EQ(dev->nMapUploadRepeat, 8);
  for (int i = 0; i < 40; ++i) {
    clock_.advance(dev->nextMapUploadTimeSec - getCurrentTimeSec() + 0.001);
    get_short_telemetry_data(dev, block(0x0CE4, 20, 6, 0x9999).data());
  }
  // The count stops at 40, although 8 + 40 reports would make 48. Kind 6 reports count here just
  // as the kind 2 ones did above.
  EXPECT_EQ(dev->nMapUploadRepeat, 40);
  // Each bad report scheduled the beacons again under a new checksum: the beacon now
  // reports the one its new schedule carries.
  EXPECT_NE(router.owlsChecksum, 0x1234u);
  get_short_telemetry_data(dev, block(0x0CE4, 20, 2, router.owlsChecksum).data());
  EXPECT_EQ(dev->nMapUploadRepeat, 0);
  EXPECT_FALSE(dev->getDeviceFlag(DEV_FLAG_MAP_CHECKSUM_DIFFERS | DEV_FLAG_MAP_MISMATCH_UPLOAD));
}

}  // namespace
