// Host reads of the modem's state record and a device's short telemetry: every field,
// the marks each read clears, and the answers for the other address.
#include <cmath>

#include "Device/mobile_device.h"
#include "host_reads_fixture.h"
#include "main/localtime.h"
#include "map/submap.h"
#include "router/router_dev_com.h"
#include "soft_functions/cflash.h"

namespace {

constexpr uint8_t kDev = 0x21;
constexpr uint8_t kMobileType = 23;

// Low byte first: bytes 0x23, 0x01 give 0x0123. The index is not checked, so the record must hold
// at least at + 2 bytes.
uint16_t u16At(const Bytes& d, size_t at) { return static_cast<uint16_t>(d[at] | (d[at + 1] << 8)); }
// Two little-endian halves, low half first. The upper one is widened to 32 bits before the shift,
// since a 16-bit value promotes to int and a set top bit would be shifted into the sign.
uint32_t u32At(const Bytes& d, size_t at) {
  return static_cast<uint32_t>(u16At(d, at)) | (static_cast<uint32_t>(u16At(d, at + 2)) << 16);
}

// Tests write router, submap or device fields directly, read the record through state() or
// telemetry(), and check bytes by offset. A read also changes what it reports on, so both the
// number and the order of reads in a test matter.
class StatusReadTest : public HostReadTest {
 protected:
  void SetUp() override {
    HostReadTest::SetUp();
    submap0_ = router.map.findSubmapByID(0);
    ASSERT_NE(submap0_, nullptr);
    // Saved before a test can overwrite it, so TearDown puts back the value found here instead of
    // an assumed default.
    savedCoef_ = submap0_->temperDistanceScaleCoef;
  }
  void TearDown() override {
    submap0_->temperDistanceScaleCoef = savedCoef_;
    submap0_->temperDistanceScaleCoefUpdated = false;
    // 255 stands for no submap. Writing 0 here would mark submap 0, because the record reports the
    // id plus one.
    router.map.submapIdCantRebuildFixed = 255;
    router.multiDevMapUpload = false;
    router.prevMapUploadAddress = 0;
    router.mapUploadLastTimeSec = 0.0;
    router.workFlags = 0;
    std::memset(router.listDuplicatedCPUID, 0, sizeof router.listDuplicatedCPUID);
    router.requestMonitor.reset();
    HostReadTest::TearDown();
  }
  // A mobile beacon's own record: the plain record the list made, replaced.
  MobileDevice* addMobile() {
    // Callers must go on with the returned pointer, not the plain one. Null means the device could
    // not be added.
    Device* plain = addKnown(kDev, kMobileType);
    return plain ? mobileDeviceReplace(plain) : nullptr;
  }
  // Each call is a real read and clears the marks it reports, so a test that needs several bytes
  // of one answer must keep the result.
  Bytes state() { return readData(MB_ADDRESS_MODEM, 0x0001); }
  Bytes telemetry() { return readData(kDev, 0x0003); }

  Submap* submap0_ = nullptr;
  float savedCoef_ = 1.0f;
};

// The whole record is compared, so bytes that no line below names are also held to 0. The inputs
// differ from each other, so a field written at a wrong offset shows.
TEST_F(StatusReadTest, StateRecordCarriesEveryField) {
  router.rssiCheckAddress = 7;
  submap0_->temperDistanceScaleCoef = 0.987f;
  submap0_->temperDistanceScaleCoefUpdated = true;
  router.lastDuplicatedAddress = 0x33;
  const uint8_t cpu[3] = {0xA1, 0xB2, 0xC3};
  std::memcpy(router.listDuplicatedCPUID, cpu, 3);
  router.map.submapIdCantRebuildFixed = 4;
  router.prevMapUploadAddress = 0x44;
  router.workFlags = 0x1;
  const Bytes d = state();
  ASSERT_EQ(d.size(), 36u);
  Bytes expect(36, 0);
  expect[5] = 7;
  // Byte 14 names the submap whose coefficient was updated. Here 0 really means submap 0; with
  // nothing updated the byte is 255.
  expect[14] = 0;
  // The coefficient travels in thousandths, low byte first: 0.987 becomes 987 = 0x03DB, so DB then
  // 03.
  expect[15] = 987 & 0xFF;
  expect[16] = 987 >> 8;
  expect[17] = 0x33;
  expect[18] = 0xA1;
  expect[19] = 0xB2;
  expect[20] = 0xC3;
  const uint16_t rate = router.DEPRECATED_getUpdateRate_deciHz();
  expect[25] = static_cast<uint8_t>(rate);
  expect[26] = static_cast<uint8_t>(rate >> 8);
  // Submap 4 goes out as 4 + 1, which leaves 0 free to mean none.
  expect[27] = 5;
  expect[28] = 0x44;
  // Bit 0x10 follows the work flag set above, and 0x20 tells that the settings are the defaults.
  expect[34] = static_cast<uint8_t>(0x10 | (cflash_checksums_default() ? 0x20 : 0));
  EXPECT_EQ(d, expect);
  // Pins the condition used above, so that the 0x20 bit is really exercised and the byte is 0x30.
  EXPECT_TRUE(cflash_checksums_default()) << "hard-default settings after start-up";
}

TEST_F(StatusReadTest, StateRecordReportsEachMarkOnce) {
  submap0_->temperDistanceScaleCoefUpdated = true;
  router.map.submapIdCantRebuildFixed = 2;
  router.prevMapUploadAddress = 0x44;
  router.multiDevMapUpload = true;
  const Bytes first = state();
  EXPECT_EQ(first[14], 0);
  EXPECT_EQ(first[27], 3);
  // Only the address is withheld, not lost: this read clears the several-devices mark, and the
  // next one shows 0x44 again.
  EXPECT_EQ(first[28], 0) << "uploads went to several devices";
  EXPECT_FALSE(submap0_->temperDistanceScaleCoefUpdated);
  EXPECT_EQ(router.map.submapIdCantRebuildFixed, 255);
  EXPECT_FALSE(router.multiDevMapUpload);
  // Nothing was marked in between, so the second record must fall back to its idle values: 255 for
  // the submap, 0 for the coefficient and 0 for the rebuild mark.
  const Bytes second = state();
  EXPECT_EQ(second[14], 255);
  EXPECT_EQ(u16At(second, 15), 0);
  EXPECT_EQ(second[27], 0);
  EXPECT_EQ(second[28], 0x44);
  EXPECT_EQ(second[34] & 0x10, 0);
}

TEST_F(StatusReadTest, ScaleCoefficientIsHeldToSixteenBits) {
  submap0_->temperDistanceScaleCoefUpdated = true;
  // 70.0 is 70000 thousandths, above 65535, so the field stays at its maximum and does not wrap to
  // 4464.
  submap0_->temperDistanceScaleCoef = 70.0f;
  EXPECT_EQ(u16At(state(), 15), 0xFFFF);
  // The previous read cleared the mark. Without setting it again the coefficient would read 0
  // anyway, and the check of the negative value would prove nothing.
  submap0_->temperDistanceScaleCoefUpdated = true;
  submap0_->temperDistanceScaleCoef = -1.0f;
  EXPECT_EQ(u16At(state(), 15), 0);
}

// The upload is dated one second back. Outside the inverse system the flag stays 0 and the time is
// kept; inside it byte 35 is 0x80. Advancing 1.5 s makes the age 2.5 s, past the two-second
// window, and that read also zeroes the time.
TEST_F(StatusReadTest, InverseSystemFlagsTheTwoSecondsAfterAMapUploadStarted) {
  router.mapUploadLastTimeSec = getCurrentTimeSec() - 1.0;
  EXPECT_EQ(state()[35], 0) << "not the inverse system";
  EXPECT_NE(router.mapUploadLastTimeSec, 0.0);
  systemOptions |= 1;
  ASSERT_TRUE(isInverseSystem());
  EXPECT_EQ(state()[35], 0x80);
  EXPECT_NE(router.mapUploadLastTimeSec, 0.0);
  clock_.advance(1.5);
  EXPECT_EQ(state()[35], 0);
  EXPECT_EQ(router.mapUploadLastTimeSec, 0.0) << "the upload time is forgotten";
}

TEST_F(StatusReadTest, DeviceStateIsZerosWhileItsRequestGoesOut) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  // Both values are non-zero so that a record filled from the device or from the router would show
  // among the zeros.
  dev->beaconShortTelemetry.rssi = 90;
  router.rssiCheckAddress = 7;
  const Bytes a = read(kDev, 0x0001, MB_MODE_PRELIMINARY);
  // Three head bytes and 36 of data.
  ASSERT_EQ(a.size(), 39u);
  EXPECT_EQ(Bytes(a.begin() + 3, a.end()), Bytes(36, 0));
  EXPECT_TRUE(router_dev_com_get_access_needed(dev, 1));
}

// ---- short telemetry ----

void fillTelemetry(Device& dev) {
  // The low byte of the seconds is 0, so adding the counter 0x25 gives 0x01020325 without a carry
  // and both parts stay visible.
  BeaconShortTelemetry& t = dev.beaconShortTelemetry;
  t.working_time_s = 0x01020300;
  t.working_time_low = 0x25;
  t.rssi = 0xB0;
  t.lqi = 0x31;
  t.temperature = 0x17;
  t.vcc_mv = 0x0CE4;
  t.v_3v3_mv = 0x0CF0;
  t.usZero = 0x0801;
  t.teleFlags = 0x0F;
  t.timeResetAnswerFlags = 0x03;
  t.timeRTC_min = 0x0A0B0C0D;
  t.rssi_to_modem = 0x66;
  dev.angleMismatch = 0x12;
  dev.powerSaveStatus = 0x02;
  dev.imuClickState = 0x05;
}

TEST_F(StatusReadTest, TelemetryRecordOfABeacon) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  fillTelemetry(*dev);
  dev->beaconShortTelemetry.telCase.usThAmp = UsThresholdAmp{0x0123, 0x0456};
  const Bytes d = telemetry();
  ASSERT_EQ(d.size(), 32u);
  EXPECT_EQ(u32At(d, 0), 0x01020325u) << "seconds plus the counter within the minute";
  EXPECT_EQ(Bytes(d.begin() + 4, d.begin() + 7), (Bytes{0xB0, 0x31, 0x17}));
  EXPECT_EQ(u16At(d, 7), 0x0CE4);
  EXPECT_EQ(Bytes(d.begin() + 9, d.begin() + 13), (Bytes{0x23, 0x01, 0x56, 0x04}));
  // 0x80 is there even with no flags set, as TelemetryFlagsTest shows; 0x20 and 0x40 come from the
  // telemetry flags.
  EXPECT_EQ(d[13], 0x80 | 0x20 | 0x40);
  EXPECT_EQ(u16At(d, 14), 0) << "the monitor follows no device";
  EXPECT_EQ(u16At(d, 16), 0x0801);
  EXPECT_EQ(d[18], 0);
  EXPECT_EQ(d[19], 0x03);
  EXPECT_EQ(u16At(d, 20), 0x0CF0);
  EXPECT_EQ(Bytes(d.begin() + 22, d.begin() + 24), (Bytes{0x12, 0x02}));
  EXPECT_EQ(u32At(d, 24), 0x0A0B0C0Du);
  EXPECT_EQ(Bytes(d.begin() + 28, d.end()), (Bytes{0, 0x05, 0x66, 0x0C}));
}

TEST_F(StatusReadTest, TelemetryRecordOfAMobileBeaconInTheInverseSystem) {
  systemOptions |= 1;
  MobileDevice* mobile = addMobile();
  ASSERT_NE(mobile, nullptr);
  Device* dev = mobile;
  fillTelemetry(*dev);
  dev->beaconShortTelemetry.telCase.nimbetTeleData = 0xA1B2C3D4;
  mobile->posFilter.slidingWindowSigma = 300.7f;
  mobile->prevPosition.quality = 0x47;
  const Bytes d = telemetry();
  ASSERT_EQ(d.size(), 32u);
  EXPECT_EQ(u32At(d, 9), 0xA1B2C3D4u);
  // The sigma is cut to 300 and only its low byte is sent, 300 - 256 = 44. It is not held at 255.
  EXPECT_EQ(d[18], 300 & 0xFF);
  EXPECT_EQ(d[28], 0x47);
  // The same device is read again with only the system option changed, so the option alone decides
  // whether the quality byte is sent.
  systemOptions = 0;
  EXPECT_EQ(telemetry()[28], 0) << "the quality byte is the inverse system's";
}

struct SigmaCase {
  float sigma;
  uint8_t byte;
};

class SigmaTest : public StatusReadTest, public testing::WithParamInterface<SigmaCase> {};

// Converting a NaN or an out-of-range float to an integer is undefined in C++, so these inputs
// need a fixed answer: negative and NaN give 0, a huge value gives 0xFF, and 12.9 is cut to 12.
TEST_P(SigmaTest, SigmaByteNeverComesFromAnOutOfRangeCast) {
  MobileDevice* mobile = addMobile();
  ASSERT_NE(mobile, nullptr);
  mobile->posFilter.slidingWindowSigma = GetParam().sigma;
  EXPECT_EQ(telemetry()[18], GetParam().byte);
}

INSTANTIATE_TEST_SUITE_P(Values, SigmaTest,
                         testing::Values(SigmaCase{12.9f, 12}, SigmaCase{-3.0f, 0}, SigmaCase{1e12f, 0xFF},
                                         SigmaCase{std::nanf(""), 0}));

struct FlagCase {
  uint32_t deviceFlag;
  bool inverse;
  uint8_t bit;  // expected in byte 13 besides 0x80
};

class TelemetryFlagsTest : public StatusReadTest, public testing::WithParamInterface<FlagCase> {};

TEST_P(TelemetryFlagsTest, DeviceFlagsShowInTheFlagsByte) {
  const FlagCase& c = GetParam();
  systemOptions = c.inverse ? 1 : 0;
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  // Cleared so that the first read gives the bare 0x80; whatever the second read adds then comes
  // from the device flag alone.
  dev->beaconShortTelemetry.teleFlags = 0;
  EXPECT_EQ(telemetry()[13], 0x80);
  dev->setDeviceFlag(c.deviceFlag, true);
  EXPECT_EQ(telemetry()[13], 0x80 | c.bit);
}

// Flag 0x2 shows in both systems, while 0x4 and 0x80000 show only in the inverse one. A bit of 0
// means the byte must stay at 0x80.
INSTANTIATE_TEST_SUITE_P(Flags, TelemetryFlagsTest,
                         testing::Values(FlagCase{0x2, false, 0x04}, FlagCase{0x2, true, 0x04},
                                         FlagCase{0x4, true, 0x08}, FlagCase{0x4, false, 0},
                                         FlagCase{0x80000, true, 0x10}, FlagCase{0x80000, false, 0}));

TEST_F(StatusReadTest, TelemetryShowsTheMonitoredRequestOfThatDeviceOnly) {
  ASSERT_NE(addKnown(kDev), nullptr);
  router.requestMonitor.deviceAddress = kDev;
  router.requestMonitor.requestState = rqsReadyToExecute;
  router.requestMonitor.errorCode = 5;
  const Bytes followed = telemetry();
  EXPECT_EQ(Bytes(followed.begin() + 14, followed.begin() + 16), (Bytes{rqsReadyToExecute, 5}));
  // The state and error code stay set and only the followed address moves, so the zeros prove that
  // the address is compared.
  router.requestMonitor.deviceAddress = kDev + 1;
  EXPECT_EQ(u16At(telemetry(), 14), 0);
}

TEST_F(StatusReadTest, TelemetryReadClearsOnlyThatDevicesUpdatedBit) {
  ASSERT_NE(addKnown(kDev), nullptr);
  // Addresses 0x21 and 0x22 are neighbouring bits of the same mask byte, so clearing the whole
  // byte instead of one bit would be caught.
  ASSERT_NE(addKnown(kDev + 1), nullptr);
  router.setTelemetryUpdated(kDev, true);
  router.setTelemetryUpdated(kDev + 1, true);
  EXPECT_EQ(telemetry().size(), 32u);
  EXPECT_FALSE(addressMaskGet(router.devTelemetryUpdMask, kDev));
  EXPECT_TRUE(addressMaskGet(router.devTelemetryUpdMask, kDev + 1));
}

}  // namespace
