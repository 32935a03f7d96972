// Register read answers: exact sizes, the address read, and what each register sets.
#include <cstring>

#include "Device/device_requests.h"
#include "router/beacon_pairs.h"
#include "router/devices_buffered_data.h"
#include "router/router_dev_com.h"
#include "router/us_cycle.h"
#include "soft_functions/cflash.h"
#include "unit/answers/answers_fixture.h"

namespace {

// readAnswer is not told the register, only the address, the data and the whole frame size. What
// an answer means therefore depends on the read announced by awaitRead just before it, and each
// test keeps to that order.
class ReadAnswersTest : public AnswersTest {};

struct SizeCase {
  // The register that is read; good is the size of the whole frame, with address and CRC, and not
  // that of the data.
  uint16_t code;
  size_t good;
};

TEST_F(ReadAnswersTest, EachRegisterTakesOnlyItsSize) {
  add(kBeacon);
  // 0x0301 and 0x1201 are listed twice because each accepts two sizes, 37 or 51 and 13 or 21. No
  // listed size is one away from the other size of its register, so both neighbours must be
  // refused.
  const std::vector<SizeCase> cases = {{0x0001, 41}, {0x0102, 53}, {0x0301, 37}, {0x0301, 51}, {0x0801, 53},
                                       {0x0806, 13}, {0x1201, 13}, {0x1201, 21}, {0x1202, 21}, {0x1203, 39},
                                       {0x1320, 45}, {0x5002, 33}, {0xFE00, 13}};
  for (const SizeCase& c : cases) {
    for (size_t total : {c.good - 1, c.good + 1}) {
      // The read is announced again before every frame, so no result depends on what the previous
      // answer did to the pending read.
      awaitRead(kBeacon, c.code);
      EXPECT_EQ(inject(readAnswer(kBeacon, {}, total)), MBA_REFUSED) << std::hex << c.code << " size " << std::dec << total;
    }
    awaitRead(kBeacon, c.code);
    EXPECT_EQ(inject(readAnswer(kBeacon, {}, c.good)), MBA_PROCESSED) << std::hex << c.code;
  }
}

TEST_F(ReadAnswersTest, AddressAndRegisterChecks) {
  add(kBeacon);
  add(30);
  awaitRead(30, 0x0806);
  EXPECT_EQ(inject(readAnswer(kBeacon, {}, 13)), MBA_NOT_LISTED) << "another address than the one read";
  awaitRead(kBeacon, 0x7777);
  EXPECT_EQ(inject(readAnswer(kBeacon, {}, 13)), MBA_NOT_LISTED) << "a register not asked for";
  awaitRead(kBeacon, 0xF012);
  EXPECT_EQ(inject(readAnswer(kBeacon, {}, 40)), MBA_PROCESSED) << "a file line: nothing to apply";
  // The read is pending at 30 but the answer comes from kBeacon. It is still processed, unlike the
  // 0x0806 answer above, where the same mismatch gives MBA_NOT_LISTED.
  awaitRead(30, 0x2301);
  EXPECT_EQ(inject(readAnswer(kBeacon, {}, 40)), MBA_PROCESSED) << "a self-oscillogram part only confirms";
}

TEST_F(ReadAnswersTest, GyroAxesAndRadioRegisters) {
  Device* dev = add(kBeacon);
  awaitRead(kBeacon, 0x0806);
  // The axes are signed 16-bit words, low byte first: FE FF is 0xFFFE, or -2, and 00 80 is 0x8000,
  // the lowest value, which shows that the sign is kept.
  ASSERT_EQ(inject(readAnswer(kBeacon, {0x10, 0x00, 0xFE, 0xFF, 0x00, 0x80}, 13)), MBA_PROCESSED);
  EXPECT_EQ(general_devices_buffered_rw_data.gyro_axis_x, 16);
  EXPECT_EQ(general_devices_buffered_rw_data.gyro_axis_y, -2);
  EXPECT_EQ(general_devices_buffered_rw_data.gyro_axis_z, -32768);
  // The type follows from both bytes: 0x49 with 0xA6 gives 2 and with 0xA7 gives 1. Another first
  // byte gives 0, yet the type still counts as known.
  const std::vector<std::pair<Bytes, uint8_t>> chips = {{{0x49, 0xA6}, 2}, {{0x49, 0xA7}, 1}, {{0x48, 0xA6}, 0}};
  for (const auto& c : chips) {
    awaitRead(kBeacon, 0x0102);
    ASSERT_EQ(inject(readAnswer(kBeacon, c.first, 53)), MBA_PROCESSED);
    EXPECT_EQ(dev->radioChipType, c.second);
    EXPECT_TRUE(dev->radioChipTypeKnown);
  }
}

TEST_F(ReadAnswersTest, ExtendedStateOnlyFromAMobileRecord) {
  add(kBeacon);
  MobileDevice* mobile = addMobile(40);
  awaitRead(kBeacon, 0x0002);
  EXPECT_EQ(inject(readAnswer(kBeacon, {}, 37)), MBA_REFUSED);
  Bytes data(32);
  // The values run from 1 to 32, so a copy that is shifted, cut short or never made cannot compare
  // equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
  awaitRead(40, 0x0002);
  ASSERT_EQ(inject(readAnswer(40, data, 37)), MBA_PROCESSED);
  EXPECT_EQ(std::memcmp(mobile->getMobileDataBuf()->r_telemetry2_arr, data.data(), 32), 0);
}

TEST_F(ReadAnswersTest, VersionsAndCpuIdNeedTheWholeId) {
  Device* dev = add(kBeacon);
  Bytes d = {10, 6, 4, 0, 134, kBeacon, 1, 0};
  // The id follows 8 version bytes. With 12 id bytes, 3 bytes of frame head and 2 of CRC, the
  // smallest whole answer is 25 bytes; at 24 the last id byte would fall on the CRC.
  for (uint8_t i = 0; i < DEVICE_ID_SIZE; ++i) d.push_back(static_cast<uint8_t>(0xA0 + i));
  awaitRead(kBeacon, 0xFE01);
  EXPECT_EQ(inject(readAnswer(kBeacon, d, 24)), MBA_REFUSED) << "the id runs past the CRC";
  EXPECT_TRUE(dev->devIdZero());
  awaitRead(kBeacon, 0xFE01);
  ASSERT_EQ(inject(readAnswer(kBeacon, d, 25)), MBA_PROCESSED);
  // The record is looked up again, so the checks hold for the one that is listed after the answer.
  dev = router.findDevice(kBeacon);
  EXPECT_EQ(dev->dev_id_arr[11], 0xAB);
  EXPECT_EQ(dev->getVersionInt(), 6104u);
  EXPECT_TRUE(dev->getDeviceFlag(DEV_FLAG_VERSIONS_READ));
  d[8] = 0x11;  // another CPU id under the same address
  // d[1] is the major version. It changes along with the id so that a duplicate that was wrongly
  // applied would show as 9 in place of 6.
  d[1] = 9;
  awaitRead(kBeacon, 0xFE01);
  ASSERT_EQ(inject(readAnswer(kBeacon, d, 40)), MBA_PROCESSED);
  EXPECT_EQ(dev->duplicatedAddressTimeout, 60);
  EXPECT_EQ(dev->version.major_version, 6) << "a duplicate changes nothing else";
}

// A device that joined by its announcement is only read for its versions and CPU id;
// the first answer must bring the reads of its settings pages where the cycle needs
// them: a mobile in multi-frequency mode (or it never learns its filter id and never
// emits) and, in the inverse system, an owl (or every owl keeps the default frequency
// and one filter id) and a mobile; there the end of the reads plans the device's reply
// schedule (or it never answers a time reset). A device already known, a beacon of the
// non-inverse system or multi-frequency mode off gets no such reads.
struct JoinCase {
  const char* name;
  uint8_t type;
  uint16_t controlWord;
  bool inverse;
  bool pagesRead;
};

TEST_F(ReadAnswersTest, TheFirstVersionsAnswerOfAnAnnouncedDeviceRaisesTheReadsItsCycleNeeds) {
  const JoinCase cases[] = {
      {"mobile, multi-frequency", 23, RCW_MULTI_FREQUENCY, false, true},
      {"mobile, multi-frequency and a frozen map", 23, RCW_MULTI_FREQUENCY | RCW_MAP_FROZEN, false, true},
      {"mobile, single frequency", 23, 0, false, false},
      {"beacon, multi-frequency", 22, RCW_MULTI_FREQUENCY, false, false},
      {"beacon, single frequency", 22, 0, false, false},
      {"beacon, inverse system", 22, 0, true, true},
      {"beacon, inverse system and a frozen map", 22, RCW_MAP_FROZEN, true, true},
      {"mobile, inverse system", 23, 0, true, true},
      {"mobile, inverse system and a frozen map", 23, RCW_MAP_FROZEN, true, true},
  };
  uint8_t address = 60;
  for (const JoinCase& c : cases) {
    router.setControlWord(c.controlWord);
    setInverse(c.inverse);
    // The address goes up before use, from 61 for the first case to 69 for the last. Each case
    // needs a device not met before, because only the first versions answer raises the reads.
    ASSERT_EQ(inject(announcement(++address)), MBA_ANNOUNCEMENT) << c.name;
    Device* dev = router.findDevice(address);
    ASSERT_NE(dev, nullptr) << c.name;
    // The announcement may already have queued requests, so the test counts what the versions
    // answer adds to this number.
    const unsigned queued = requestFifoCount();
    Bytes d = {10, 6, 4, 0, 134, c.type, 1, 0};
    for (uint8_t i = 0; i < DEVICE_ID_SIZE; ++i) d.push_back(static_cast<uint8_t>(address + i));
    awaitRead(address, 0xFE01);
    ASSERT_EQ(inject(readAnswer(address, d, 25)), MBA_PROCESSED) << c.name;
    dev = router.findDevice(address);
    EXPECT_EQ(router_dev_com_get_access_needed(dev, DEV_RQ_US_PARAMS), c.pagesRead) << c.name;
    EXPECT_EQ(router_dev_com_get_access_needed(dev, DEV_RQ_CTRL_PARAMS), c.pagesRead) << c.name;
    EXPECT_EQ(requestFifoCount(), queued + (c.pagesRead ? 2 : 0)) << c.name << ": one entry per page";
    if (!c.pagesRead) continue;
    // Clearing the two requests stands for both pages having been read. That ends the wait for
    // settings and, in the inverse system, raises the request for the schedule.
    router_dev_com_clear_access_needed(dev, DEV_RQ_US_PARAMS);
    router_dev_com_clear_access_needed(dev, DEV_RQ_CTRL_PARAMS);
    EXPECT_FALSE(dev->waitReadSettings) << c.name << ": the pages read end the wait";
    EXPECT_EQ(router_dev_com_get_access_needed(dev, DEV_RQ_SCHEDULE), c.inverse) << c.name << ": its schedule";
    // (A beacon the inverse system took into its map has its schedule queued meanwhile.)
    const unsigned before = requestFifoCount();
    // The same answer again, now from a device with a known version and id: it must neither raise
    // the page reads nor lengthen the queue.
    awaitRead(address, 0xFE01);
    ASSERT_EQ(inject(readAnswer(address, d, 25)), MBA_PROCESSED) << c.name;
    EXPECT_FALSE(router_dev_com_get_access_needed(dev, DEV_RQ_US_PARAMS)) << c.name << ": known, nothing to read again";
    EXPECT_EQ(requestFifoCount(), before) << c.name;
  }
  // The system mode and the control word belong to the shared router, and the last case leaves it
  // inverse with a frozen map.
  setInverse(false);
  router.setControlWord(0);
}

}  // namespace

namespace {

class RoutedParamsTest : public AnswersTest {};

TEST_F(RoutedParamsTest, HeightFlagsAndAWriteBackWhenThePlaceDiffers) {
  Device* dev = add(kBeacon);
  auto& rs = saveable_data_cflash.router_saveable;
  // The device first reports the router's own stored place, so there is nothing to correct
  // whatever that place is.
  const int32_t lat = rs.latitude_x100ndeg, lon = rs.longitude_x100ndeg;
  Bytes d(30, 0);
  d[0] = 0x30;  // 1072 mm
  d[1] = 0x04;
  d[13] = 7;
  d[14] = 9;
  for (int k = 0; k < 4; ++k) {
    // Latitude goes to bytes 16 to 19 and longitude to 20 to 23, low byte first. The cast to
    // unsigned makes the shift well defined for negative coordinates too.
    d[16 + k] = static_cast<uint8_t>(static_cast<uint32_t>(lat) >> (8 * k));
    d[20 + k] = static_cast<uint8_t>(static_cast<uint32_t>(lon) >> (8 * k));
  }
  awaitRead(kBeacon, 0x5002);
  ASSERT_EQ(inject(readAnswer(kBeacon, d, 33)), MBA_PROCESSED);
  EXPECT_EQ(dev->defaultHeightMm, 0x0430);
  EXPECT_TRUE(dev->getDeviceFlag(DEV_FLAG_RTP_PARAMS_READ));
  EXPECT_EQ(dev->rtp_params[0], 7);
  EXPECT_EQ(dev->rtp_params[1], 9);
  EXPECT_FALSE(router_dev_com_get_access_needed(dev, 23)) << "same place: nothing to write";
  // Flipping the lowest bit changes the latitude by a single unit, which is already enough to
  // raise request 23.
  d[16] ^= 0x01;
  awaitRead(kBeacon, 0x5002);
  ASSERT_EQ(inject(readAnswer(kBeacon, d, 33)), MBA_PROCESSED);
  EXPECT_TRUE(router_dev_com_get_access_needed(dev, 23));
  router_dev_com_clear_access_needed(dev, 23);
}

// The pair fields a device reports in its block (10-12, 15) make the pair: 21 names 22
// as its partner, then 22 reports itself as the right beacon of 21.
TEST_F(RoutedParamsTest, ReportedPairFieldsFormThePair) {
  addMobile(21);
  addMobile(22);
  // Sends one parameter block as if the device at this address had been read, and returns the
  // handler's result. The shift of -5 degrees travels as the byte 0xFB and must come back signed.
  auto report = [&](uint8_t address, uint8_t comb, uint8_t partner) {
    Bytes d(30, 0);
    d[ROUTED_COMB_TYPE] = comb;
    d[ROUTED_COMB_PARTNER] = partner;
    d[ROUTED_COMB_BASE_CM] = 40;
    d[ROUTED_COMB_ANGLE_SHIFT] = static_cast<uint8_t>(-5);
    awaitRead(address, 0x5002);
    return inject(readAnswer(address, d, 33));
  };
  ASSERT_EQ(report(21, COMB_TYPE_PAIR | PAIR_FLAG_IMU_FUSION_ANGLE, 22), MBA_PROCESSED);
  BeaconsPair* pair = beaconsCombinations.findPair(21);
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->leftAddress(), 21);
  EXPECT_EQ(pair->rightAddress(), 22);
  EXPECT_EQ(pair->baseCm, 40);
  // The type and the flags arrive in one byte; the pair keeps the flags without the type.
  EXPECT_EQ(pair->flags, PAIR_FLAG_IMU_FUSION_ANGLE);
  EXPECT_EQ(pair->angle_shift_deg, -5);
  // With the right-side bit the reporter is the right beacon and its partner the left one. Were
  // the bit ignored, 22 would become the left beacon and the sides would swap.
  ASSERT_EQ(report(22, COMB_TYPE_PAIR | PAIR_FLAG_IMU_FUSION_ANGLE | ROUTED_COMB_RIGHT_SIDE, 21), MBA_PROCESSED);
  EXPECT_EQ(beaconsCombinations.findPair(22), pair) << "the same pair, not a second one";
  EXPECT_EQ(pair->leftAddress(), 21);
  EXPECT_EQ(pair->rightAddress(), 22);
  beaconsCombinations.removeCombinationsHolding(21);
}

TEST_F(RoutedParamsTest, UltrasoundFrequencyGivesTheFilterId) {
  Device* dev = add(kBeacon);
  // 40000 is 0x9C40 and exceeds a signed 16-bit value, so the frequency must be read as unsigned.
  // The expected id comes from getUltrasoundFilterId itself; the test covers the decoding and
  // storing, not that mapping.
  for (uint16_t hz : {25000, 31000, 40000}) {
    Bytes p(32, 0);
    p[0] = static_cast<uint8_t>(hz);
    p[1] = static_cast<uint8_t>(hz >> 8);
    awaitRead(kBeacon, 0x0301);
    ASSERT_EQ(inject(readAnswer(kBeacon, p, 37)), MBA_PROCESSED);
    EXPECT_EQ(dev->ultrasoundTxFreqId, getUltrasoundFilterId(hz)) << hz;
  }
}

}  // namespace
