// Host reads of what the modem gathers: user payload, IMU cache, coordinates flags,
// zones, the settings records and the routed-device record.
#include <cstring>

#include "host_reads_fixture.h"
#include "Device/mobile_device.h"
#include "map/limiting_zones.h"
#include "router/beacon_pairs.h"
#include "router/router_dev_com.h"

namespace {

constexpr uint8_t kDev = 0x21;

// Reads a signed 32-bit value stored low byte first. The bytes are joined as unsigned and
// converted at the end: F9 FF FF FF gives 0xFFFFFFF9, which is -7. The caller must make sure that
// at + 3 lies inside d.
int32_t i32At(const Bytes& d, size_t at) {
  uint32_t v = 0;
  for (int b = 3; b >= 0; b--) v = (v << 8) | d[at + b];
  return static_cast<int32_t>(v);
}

TEST_F(HostReadTest, UserPayloadReadMarksItsLayoutAlsoWhenNothingWaits) {
  const Bytes d = readData(MB_ADDRESS_MODEM, 0x0004);
  // Four leading bytes and 128 payload bytes. Byte 3 is 1 even with an empty payload, so the
  // layout can still be recognised.
  ASSERT_EQ(d.size(), 132u);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[3], 1);
  EXPECT_EQ(Bytes(d.begin() + 4, d.end()), Bytes(128, 0));
}

TEST_F(HostReadTest, ImuReadTakesTheOldestCachedRecordOut) {
  while (router.notEmptyImuDataCache()) router.getImuDataCache();
  StreamIMUData* r = router.addImuDataCache();
  ASSERT_NE(r, nullptr);
  r->address = 9;
  r->isRaw = 1;
  r->timestamp = 0x01020304;
  for (uint8_t i = 0; i < STREAM_IMU_DATA_BYTES; i++) r->data[i] = static_cast<uint8_t>(0x80 + i);
  // Copied now, because the read takes the record out of the cache.
  StreamIMUData expect = *r;
  const Bytes d = readData(MB_ADDRESS_MODEM, 0x1321);
  ASSERT_EQ(d.size(), 40u);
  EXPECT_EQ(std::memcmp(d.data(), &expect, sizeof expect), 0);
  // The timestamp 0x01020304 leaves low byte first, as 4, 3, 2, 1, after the address and the raw
  // mark.
  EXPECT_EQ(Bytes(d.begin(), d.begin() + 6), (Bytes{9, 1, 4, 3, 2, 1}));
  EXPECT_EQ(d[39], 0);
  EXPECT_FALSE(router.notEmptyImuDataCache());
  // With the cache empty the read still gives 40 bytes, all zero, and not an error.
  EXPECT_EQ(readData(MB_ADDRESS_MODEM, 0x1321), Bytes(40, 0));
}

struct CoordsCase {
  uint16_t code;
  size_t flagsAt;
};

class CoordsFlagsTest : public HostReadTest, public testing::WithParamInterface<CoordsCase> {};

TEST_P(CoordsFlagsTest, FlagsByteComesLastAtItsPlace) {
  const CoordsCase& c = GetParam();
  while (router.notEmptyImuDataCache()) router.getImuDataCache();
  // The fixture's TearDown does not restore submapWasUpdated, so the test keeps the old value and
  // puts it back itself.
  const bool savedSubmap = router.submapWasUpdated;
  router.lastUsRangesUpdated = true;
  router.submapWasUpdated = false;
  EXPECT_EQ(readData(MB_ADDRESS_MODEM, c.code)[c.flagsAt], 0x08);
  router.lastUsRangesUpdated = false;
  router.submapWasUpdated = true;
  // A waiting IMU record sets a flag too, so together with the updated submap the byte becomes
  // 0x30, two bits at once. The 0x08 went away with the cleared ranges flag.
  router.addImuDataCache()->address = 3;
  EXPECT_EQ(readData(MB_ADDRESS_MODEM, c.code)[c.flagsAt], 0x30);
  router.submapWasUpdated = savedSubmap;
  while (router.notEmptyImuDataCache()) router.getImuDataCache();
}

INSTANTIATE_TEST_SUITE_P(Forms, CoordsFlagsTest, testing::Values(CoordsCase{0x4110, 96}, CoordsCase{0x4112, 132}));

TEST_F(HostReadTest, ZonesReadIsTheDownloadPacketAndTheFirstCodeRestarts) {
  uint8_t first[ZONES_DOWNLOAD_PACKET_SIZE];
  // The packet function keeps its place between calls: true starts from the first packet, false
  // goes on to the next. The answer is padded with zeros up to 42 bytes.
  limitingZones.fillDownloadingPacket(first, true);
  Bytes expect(first, first + sizeof first);
  expect.resize(42, 0);
  EXPECT_EQ(readData(MB_ADDRESS_MODEM, 0x1210), expect);
  uint8_t next[ZONES_DOWNLOAD_PACKET_SIZE];
  limitingZones.fillDownloadingPacket(next, false);
  Bytes expectNext(next, next + sizeof next);
  expectNext.resize(42, 0);
  // The direct call above has moved the place past the second packet. Starting over brings it back
  // to where the first read left it, so the read of 0x1212 meets the same next packet. The bytes
  // written here are dropped.
  limitingZones.fillDownloadingPacket(next, true);
  EXPECT_EQ(readData(MB_ADDRESS_MODEM, 0x1212), expectNext);
}

TEST_F(HostReadTest, FloorsRecordCarriesEveryFloor) {
  const tfloors_saveable saved = saveable_data_cflash.floors_saveable;
  tfloors_saveable& f = saveable_data_cflash.floors_saveable;
  f.flags = 0x5A;
  for (int i = 0; i < CFLASH_FLOORS_NUM; i++) {
    // The values differ from floor to floor, so a wrong stride or a swapped field shows up. Floor
    // 2 gets base level -2007 and height 2502.
    f.floors[i].baseLevel_mm = -1000 * i - 7;
    f.floors[i].height_mm = 2500 + i;
    f.floors[i].flags = static_cast<uint8_t>(i | 0x10);
  }
  const Bytes d = readData(MB_ADDRESS_MODEM, 0x5020);
  // Put back before the first ASSERT, so that a failed check does not leave the changed floors
  // behind.
  saveable_data_cflash.floors_saveable = saved;
  ASSERT_EQ(d.size(), 168u);
  EXPECT_EQ(d[0], 16);
  EXPECT_EQ(d[1], 0x5A);
  for (int i = 0; i < CFLASH_FLOORS_NUM; i++) {
    // An 8-byte head is followed by 10 bytes per floor: base level, height, flags and a zero.
    // Floor 2 starts at 28, and 16 floors end at 168.
    EXPECT_EQ(i32At(d, 8 + 10 * i), -1000 * i - 7) << i;
    EXPECT_EQ(i32At(d, 12 + 10 * i), 2500 + i) << i;
    EXPECT_EQ(d[16 + 10 * i], i | 0x10) << i;
    EXPECT_EQ(d[17 + 10 * i], 0) << i;
  }
}

TEST_F(HostReadTest, SecondRouterRecordCarriesShiftScaleAndModes) {
  const trouter_saveable2 saved = saveable_data_cflash.router_saveable2;
  trouter_saveable2& r = saveable_data_cflash.router_saveable2;
  r.host_map_shift_x = -2;
  r.host_map_shift_y = 300;
  r.host_map_scale = 1.5f;
  r.oscill_skip_count = 7;
  r.freq_group_measure_mode = 0x83;
  const Bytes d = readData(MB_ADDRESS_MODEM, 0x5007);
  saveable_data_cflash.router_saveable2 = saved;
  ASSERT_EQ(d.size(), 56u);
  Bytes expect(56, 0);
  // Both shifts are 16-bit values, low byte first: -2 is 0xFFFE and 300 is 0x012C.
  expect[0] = 0xFE;
  expect[1] = 0xFF;
  expect[2] = 0x2C;
  expect[3] = 0x01;
  const float scale = 1.5f;
  std::memcpy(&expect[4], &scale, 4);
  expect[8] = 7;
  expect[9] = 0x83;
  EXPECT_EQ(d, expect);
}

TEST_F(HostReadTest, ModemRoutedRecordIsTheMapOrigin) {
  const trouter_saveable saved = saveable_data_cflash.router_saveable;
  saveable_data_cflash.router_saveable.latitude_x100ndeg = -123456789;
  saveable_data_cflash.router_saveable.longitude_x100ndeg = 987654321;
  // Asked of the modem address, code 0x5002 gives the map origin; asked of a device, it gives that
  // device's record.
  const Bytes d = readData(MB_ADDRESS_MODEM, 0x5002);
  saveable_data_cflash.router_saveable = saved;
  ASSERT_EQ(d.size(), 28u);
  EXPECT_EQ(i32At(d, 16), -123456789);
  EXPECT_EQ(i32At(d, 20), 987654321);
  EXPECT_EQ(Bytes(d.begin(), d.begin() + 16), Bytes(16, 0));
}

TEST_F(HostReadTest, DeviceRoutedRecordFieldsWithTheHeightHeldToSixteenBits) {
  Device* dev = addKnown(kDev, 23);
  ASSERT_NE(dev, nullptr);
  ASSERT_TRUE(dev->isMobile()) << "type 23 is taken for a mobile beacon";
  // Above the signed 16-bit maximum of 32767, so the answer has to hold it at 0x7FFF instead of
  // letting it wrap to -25536.
  dev->defaultHeightMm = 40000;
  dev->setDeviceFlag(DEV_FLAG_POS_FIXED, true);
  dev->radio_requests_num = 0x1234;
  dev->radio_requests_fail_num = 0x0056;
  dev->rtp_params[0] = 9;
  dev->rtp_params[1] = 8;
  Bytes d = readData(kDev, 0x5002);
  ASSERT_EQ(d.size(), 28u);
  EXPECT_EQ(d[0] | (d[1] << 8), 0x7FFF);
  EXPECT_EQ(d[2], 0x08 | 0x20);
  EXPECT_EQ(d[6] | (d[7] << 8), 0x1234);
  EXPECT_EQ(d[8] | (d[9] << 8), 0x0056);
  EXPECT_EQ(d[13], 9);
  EXPECT_EQ(d[14], 8);
  uint8_t pairs[28] = {};
  // Writes into a buffer laid out like the answer, which supplies the expected bytes 10 to 12.
  beaconsCombinations.addRoutedDeviceParams(kDev, pairs, sizeof pairs);
  EXPECT_EQ(Bytes(d.begin() + 10, d.begin() + 13), Bytes(pairs + 10, pairs + 13));
  dev->defaultHeightMm = -1200;
  dev->setDeviceFlag(DEV_FLAG_RTP_PARAMS_READ, true);
  dev->setDeviceFlag(DEV_FLAG_MANUALLY_LOCATED, true);
  d = readData(kDev, 0x5002);
  // -1200 fits and passes unchanged as 50 FB; without the cast the two bytes would read as 64336.
  EXPECT_EQ(static_cast<int16_t>(d[0] | (d[1] << 8)), -1200);
  // The two flags set since the first read turn 0x20 off and 0x10 on, while 0x08 stays.
  EXPECT_EQ(d[2], 0x08 | 0x10);
}

TEST_F(HostReadTest, RoutedReadWhileItsRequestIsRaisedIsBusyUnlessPreliminary) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  // The routed-parameters write still raised: only a preliminary read may pass.
  ASSERT_EQ(router_dev_com_set_access_needed(dev, 21, DEV_RQ_MODE_NORMAL, drsInternal, 0), racEnabled);
  // Taken from the queue as if on air, so a new read is not refused by the queue itself.
  while (currentFifoRequest()) markFifoRequestProcessed();
  // Emptying the queue must not lower the raised request 21, since that is what the reads below
  // run into.
  ASSERT_TRUE(router_dev_com_get_access_needed(dev, 21));
  // 0x83 is function 3 with the top bit set, and 6 is the busy code.
  EXPECT_EQ(read(kDev, 0x5002, MB_MODE_AT_ONCE), (Bytes{kDev, 0x83, 6}));
  EXPECT_EQ(read(kDev, 0x5002, MB_MODE_BUFFERED), (Bytes{kDev, 0x83, 6}));
  const Bytes a = read(kDev, 0x5002, MB_MODE_PRELIMINARY);
  ASSERT_EQ(a.size(), 31u) << int(a[2]);
  EXPECT_EQ(a[1], 0x7F);
  EXPECT_GT(router.unfreezeEndTimeSec, 0.0);
}

TEST_F(HostReadTest, RoutedReadUnfreezesOnlyInModeOne) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  dev->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);  // no version read of its own
  router.unfreezeEndTimeSec = 0.0;                   // the add itself unfreezes
  readData(kDev, 0x5002, MB_MODE_AT_ONCE);
  EXPECT_EQ(router.unfreezeEndTimeSec, 0.0);
  EXPECT_EQ(fifoContents().size(), 1u);
}

}  // namespace

namespace {

// Passes null through, so a failed add is caught by the caller's ASSERT and does not reach
// mobileDeviceReplace.
MobileDevice* asMobileRecord(Device* plain) { return plain ? mobileDeviceReplace(plain) : nullptr; }

TEST_F(HostReadTest, MobileReadsGiveItsSecondTelemetryAndNoServiceSubmaps) {
  MobileDevice* mobile = asMobileRecord(addKnown(kDev, 23));
  ASSERT_NE(mobile, nullptr);
  Bytes page(32);
  for (uint8_t i = 0; i < 32; i++) page[i] = static_cast<uint8_t>(0x60 + i);
  std::memcpy(mobile->getMobileDataBuf()->r_telemetry2_arr, page.data(), 32);
  EXPECT_EQ(readData(kDev, 0x0002), page);
  // One leading byte, 2, and two groups of four bytes make up the nine; the read returns them as
  // they came and fills up to 128 with zeros.
  const uint8_t words[9] = {2, 0x01, 0, 0, 0x80, 0x02, 0, 0, 0};
  ASSERT_TRUE(mobile->processNoServiceSubmaps(words, sizeof words));
  Bytes expect(words, words + 9);
  expect.resize(128, 0);
  EXPECT_EQ(readData(kDev, 0x5006), expect);
  // A stationary beacon has neither.
  ASSERT_NE(addKnown(0x44), nullptr);
  EXPECT_EQ(readData(0x44, 0x0002), Bytes(32, 0));
  EXPECT_EQ(readData(0x44, 0x5006), Bytes(128, 0));
}

TEST_F(HostReadTest, StateExtendedReadForwardsRequest2) {
  ASSERT_NE(addKnown(kDev), nullptr);
  readData(kDev, 0x0002, MB_MODE_AT_ONCE);
  const auto fifo = fifoContents();
  // The request stays in the queue to be seen here because the fixture holds the radio busy.
  ASSERT_EQ(fifo.size(), 1u);
  EXPECT_EQ(fifo[0], std::make_pair(kDev, uint8_t{2}));
}

}  // namespace

namespace {

TEST_F(HostReadTest, RangesAdjustmentGivesAddressAndFlagsOfEachRange) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  ASSERT_TRUE(dev->rangesContainer.add(RangeTuple{0x31, 5000, 0x01}));
  ASSERT_TRUE(dev->rangesContainer.add(RangeTuple{0x35, 7000, 0x04}));
  const Bytes d = readData(kDev, 0x4200);
  ASSERT_EQ(d.size(), 64u);
  Bytes expect(64, 0);
  // The container itself supplies the expected bytes, and the checks on d[0] and d[2] pin the
  // addresses independently. A range takes two bytes, address then flags, so the distances 5000
  // and 7000 are not in the answer.
  dev->rangesContainer.fillFlagsBuffer(expect.data());
  EXPECT_EQ(d, expect);
  EXPECT_EQ(d[0], 0x31);
  EXPECT_EQ(d[2], 0x35);
  EXPECT_EQ(Bytes(d.begin() + 4, d.end()), Bytes(60, 0));
}

}  // namespace

namespace {

// Keeps the router settings across a test. They are saved after the base setup and restored before
// the base teardown, so the tests may overwrite the global record freely.
class RouterParamsTest : public HostReadTest {
 protected:
  void SetUp() override {
    HostReadTest::SetUp();
    saved_ = saveable_data_cflash.router_saveable;
  }
  void TearDown() override {
    saveable_data_cflash.router_saveable = saved_;
    // A device the battery test removed waits in the removed list; free it here.
    while (router.devicesRemovedList.getCount() > 0) router.deleteDevice(router.devicesRemovedList.getByIndex(0));
    HostReadTest::TearDown();
  }
  trouter_saveable saved_;
};

TEST_F(RouterParamsTest, RecordFieldsAndTheUpdateRateLine) {
  trouter_saveable& r = saveable_data_cflash.router_saveable;
  r.minUsSignalQuality = 61;
  // The bytes of controlWord are spread over the record: 0xA1 comes back at 5, 0xB2 at 19 and 0xC3
  // at 28.
  r.controlWord = 0x00A1B2C3;
  r.rssi_trust = 9;
  r.m1m2_submap1_id = 4;
  r.m1m2_submap2_id = 5;
  r.measurement_mode = 2;
  r.distance_param_a = -300;
  r.nimbetsPosWindowSize = 7;
  r.temperature_air_minus23 = -3;
  r.nimbetsDistanceFilterSize = 11;
  r.updateRateIndex = 6;
  r.jitterArea = 12;
  r.controlWord2 = 0x0102;
  r.spot_filtering_samples_and_flags = 0x45;
  r.spot_filtering_max_jump_x10cm = 33;
  r.timingCorrection_ms = -2;
  r.trackQualityRadiusMax = 70;
  r.trackQualityRadiusCoef = 71;
  r.trackQualityColorCoef = 72;
  std::string console;
  const size_t before = usbAnswers().size();
  // Sent directly and not through readData, which would drop the console text checked below.
  console = send(MBRQ_USB, withCrc({0xFF, 3, 0x00, 0x50, 0, 0}));
  ASSERT_EQ(usbAnswers().size(), before + 1);
  const Bytes a = usbAnswers().back().answer;
  ASSERT_EQ(a.size(), 53u);
  const Bytes d(a.begin() + 3, a.end() - 2);
  EXPECT_NE(console.find("      Return update rate: 6 \r\n"), std::string::npos) << console;
  EXPECT_EQ(d[0], 61);
  // The expected value comes from the map's getter, as this field is not among those set above.
  EXPECT_EQ(d[1] | (d[2] << 8), router.map.getTrilaterationCaseMaxDelta());
  EXPECT_EQ(d[3] | (d[4] << 8), router.map.getTrilaterationCaseCondMaxDelta());
  EXPECT_EQ(d[5], 0xA1);
  EXPECT_EQ(d[7] | (d[8] << 8), router.map.getTrilaterationTriangleMaxDiff());
  EXPECT_EQ(d[9], 0) << "the inverse system's field";
  // The last two bytes are distance_param_a, low byte first: -300 is 0xFED4.
  EXPECT_EQ(Bytes(d.begin() + 10, d.begin() + 15), (Bytes{4, 5, 2, 0xD4, 0xFE}));
  EXPECT_EQ(d[18], 7);
  EXPECT_EQ(d[19], 0xB2);
  EXPECT_EQ(d[20], 0xFD);
  EXPECT_EQ(d[25], 11);
  EXPECT_EQ(Bytes(d.begin() + 28, d.begin() + 32), (Bytes{0xC3, 136, 19, 6}));
  EXPECT_EQ(d[33], 0) << "the inverse system's field";
  EXPECT_EQ(d[35], 0x02);
  EXPECT_EQ(Bytes(d.begin() + 39, d.begin() + 46), (Bytes{0x45, 33, 0, 0xFE, 70, 71, 72}));
  systemOptions |= 1;  // the inverse system
  ASSERT_TRUE(isInverseSystem());
  const Bytes inv = readData(MB_ADDRESS_MODEM, 0x5000);
  // With the inverse system on, bytes 9 and 33 carry rssi_trust and jitterArea; both were 0 in the
  // first read.
  EXPECT_EQ(inv[9], 9);
  EXPECT_EQ(inv[33], 12);
}

}  // namespace

namespace {

TEST_F(RouterParamsTest, ABatteryTestLeavesOnlyTheDevicesOfItsWindow) {
  ASSERT_NE(addKnown(10), nullptr);
  ASSERT_NE(addKnown(30), nullptr);
  // The read itself does the removing, so this one without a test mode is the control: device 30
  // must still be there after it.
  readData(MB_ADDRESS_MODEM, 0x5000);
  EXPECT_NE(router.findDevice(30), nullptr) << "no test mode: nothing removed";
  router.testModes = 0x80;  // window 1 to 25
  EXPECT_EQ(readData(MB_ADDRESS_MODEM, 0x5000).size(), 48u);
  EXPECT_NE(router.findDevice(10), nullptr);
  // 30 lies outside the window of 1 to 25, while 10 lies inside it and stays.
  EXPECT_EQ(router.findDevice(30), nullptr);
}

}  // namespace
