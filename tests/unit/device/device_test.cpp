/*
 * Checks the Device record itself: its defaults, packed flag fields, range table, output encoding
 * and checksum, and the state changes that depend on the router. Plain tests work on a standalone
 * record. The fixture tests add devices to a router, because ranges, the resolution of the output
 * and the map upload slot depend on its test modes, control word and shared fields. Many
 * expectations are exact bytes or bits, since these layouts leave the record in buffers or
 * checksums.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Device/device.h"
#include "Device/device_requests.h"
#include "router_fixture.h"
#include "utils/gen_utils.h"

namespace {

TEST(DeviceTest, ConstructorDefaults) {
  const Device d(7);
  EXPECT_EQ(d.version.device_type, 255);
  EXPECT_EQ(d.activity_mode, amActiveVisible);
  EXPECT_EQ(d.beaconShortTelemetry.usZero, 2048);
  EXPECT_EQ(d.beaconShortTelemetry.timeResetAnswerFlags, 3);
  EXPECT_EQ(d.ultrasoundTxFreq, 31000);
  EXPECT_EQ(d.ultrasoundSensorMode, 31);
  EXPECT_EQ(d.rtp_params[0], 3);
  EXPECT_EQ(d.rtp_params[1], 5);
  EXPECT_EQ(d.owlReplySlot, 1u);
  EXPECT_TRUE(d.waitReadSettings);
  EXPECT_EQ(d.ultrasoundTxFreqId, 2);
  EXPECT_EQ(d.mfNIA_TimeResetNum, 255);
  EXPECT_EQ(d.radioChipType, 2);
  EXPECT_EQ(d.geofencingZoneIndex, 255);
  // 255 marks an empty submap slot, because 0 would look like a submap number.
  for (uint8_t s : d.deviceSubmaps) EXPECT_EQ(s, 255);
  EXPECT_TRUE(d.devIdZero());
  EXPECT_EQ(d.rangesContainer.getCount(), 0);
  // The working map record is optional and starts out null, so code that writes through this
  // pointer has to check it first.
  EXPECT_EQ(d.map_data.mapPosCases, nullptr);
}

TEST(DeviceTest, ClearCommonAndIdentity) {
  Device d;
  const uint8_t id[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  d.removeDelaySec = 4;
  d.no_data_sec_cnt = 30;
  d.duplicatedAddressTimeout = 60;
  setDeviceRequestFlag(&d, 40, 3);
  d.clearCommon(amSleeping, id);
  EXPECT_EQ(d.activity_mode, amSleeping);
  EXPECT_EQ(d.removeDelaySec, 0);
  EXPECT_EQ(d.no_data_sec_cnt, 0);
  EXPECT_EQ(d.duplicatedAddressTimeout, 0);
  EXPECT_FALSE(isWaitingDeviceRequest(&d));
  EXPECT_TRUE(d.checkUidIdentity(id));
  uint8_t other[12];
  std::memcpy(other, id, 12);
  // The ids now differ in the last byte alone, so a comparison that stops short of all twelve
  // would fail here.
  other[11] = 0;
  EXPECT_FALSE(d.checkUidIdentity(other));
  uint8_t out[12];
  d.readDeviceId(out);
  EXPECT_EQ(out[5], 6);
  // A null id resets the stored one to zeros, so the earlier identity does not linger.
  d.clearCommon(amActiveVisible, nullptr);
  EXPECT_TRUE(d.devIdZero());
  d.version = {6, 30, 3, 22, 0, 0};
  // Major 6, minor 30 and the third number 3 combine as 6000 + 300 + 3.
  EXPECT_EQ(d.getVersionInt(), 6303u);
}

TEST(DeviceTest, FlagHelpers) {
  Device d;
  d.deviceFlags32 = 0x00800001;
  // The size has three bits, 24 to 26, so 9 is capped at 7 and not wrapped to 1. Bits 23 and 0 are
  // set beforehand to show that neighbours survive.
  d.setNoServiceSubmapsSize(9);
  EXPECT_EQ(d.getNoServiceSubmapsSize(), 7);
  EXPECT_EQ(d.deviceFlags32, 0x07800001u);  // other bits unchanged
  d.setNoServiceSubmapsSize(2);
  // Writing 2 over 7 must clear the old bits first: 2 << 24 added to 0x00800001 gives 0x02800001.
  EXPECT_EQ(d.deviceFlags32, 0x02800001u);
  d.addRadioFail();
  EXPECT_TRUE(d.getDeviceFlag(DEV_FLAG_RADIO_FAIL));
  EXPECT_EQ(d.radio_requests_fail_num, 1);
  d.clearRadioFail();
  EXPECT_FALSE(d.getDeviceFlag(DEV_FLAG_RADIO_FAIL));
  // The power flags share the word with the millivolts: 0x4000 is the sleep bit on top of a
  // reading of 3300.
  d.beaconShortTelemetry.vcc_mv = 0x4000 | 3300;
  EXPECT_TRUE(d.lowPowerSleepFlag());
  EXPECT_FALSE(d.lowPowerDeepSleepFlag());
}

TEST(DeviceTest, TransmitBlocksAndImuFrameSize) {
  Device d;
  EXPECT_TRUE(d.transmitPacketBlocksOk(0));
  // Bit n stands for block n, and a count passes when that many low bits are set: 0x7 covers three
  // blocks but not four.
  d.transmitPacketBlocksMask = 0x7;
  EXPECT_TRUE(d.transmitPacketBlocksOk(3));
  EXPECT_FALSE(d.transmitPacketBlocksOk(4));
  d.transmitPacketBlocksMask = 0xFFFFFFFF;
  // A full mask of 32 is an edge case of its own, as shifting a 32-bit value by 32 is undefined in
  // C++. 33 cannot fit the mask and must fail.
  EXPECT_TRUE(d.transmitPacketBlocksOk(32));
  EXPECT_FALSE(d.transmitPacketBlocksOk(33));

  // Without 0x80 the low bits add up fused blocks: 12 for position, 8 for the quaternion and 12
  // for the last two together. With 0x80 the low four bits are ignored and each of the next three
  // adds 6, so 0x9F counts just 0x10 and gives 6.
  struct Case {
    uint8_t f, size;
  } cases[] = {{0x00, 0}, {0x01, 12}, {0x03, 20}, {0x0F, 32}, {0x80, 0}, {0xF0, 18}, {0x9F, 6}};
  for (const auto& c : cases) {
    d.controlSettings[7] = c.f;
    EXPECT_EQ(d.nimbet2ModemIMUFrameSize(), c.size) << int(c.f);
  }
}

TEST(DeviceTest, OwlActiveInTdmaSequence) {
  Device d;
  EXPECT_TRUE(d.owlIsActiveInCurrentTimeReset(5));
  // The low bits hold the sequence length minus one and the position starts at bit 3. The device
  // is active when the time reset number modulo 3 equals 1, as with 1 and 4.
  d.ultrasoundTDMAMode = 0x02 | (1 << 3);  // sequence of 3, position 1
  EXPECT_FALSE(d.owlIsActiveInCurrentTimeReset(0));
  EXPECT_TRUE(d.owlIsActiveInCurrentTimeReset(1));
  EXPECT_TRUE(d.owlIsActiveInCurrentTimeReset(4));
  EXPECT_FALSE(d.owlIsActiveInCurrentTimeReset(255));  // 255 mod 3 is 0
}

TEST(DeviceTest, PositionFlags) {
  Device d;
  d.setPosCalculated(true);
  EXPECT_EQ(d.map_data.map_flags, 0x03);
  d.setPosCalculated(false);
  // Bit 0 follows the argument, while bit 1 stays set after the position is reported as not
  // calculated.
  EXPECT_EQ(d.map_data.map_flags, 0x02);
  EXPECT_FALSE(d.isPosCalculatedCurrentSubmap());
  d.forcePosIsUpdated();
  EXPECT_TRUE(d.map_data.usb_transmit_needed);
  // The top bit is a flag and not part of the percentage, so 188 has to compare as 60. The value
  // 128 after setNoPosition is that flag with 0 percent.
  d.map_data.posGlobal.trustPercents = 0x80 | 60;
  EXPECT_TRUE(d.goodQuality4Streaming(60));
  EXPECT_FALSE(d.goodQuality4Streaming(61));
  d.setNoPosition();
  EXPECT_EQ(d.getMapPosState(), notReady);
  EXPECT_EQ(d.map_data.posGlobal.trustPercents, 128);

  d.addCoordVariant2D(1, 2, 0.5f);  // no working record: nothing happens
  tmap_position work;
  d.map_data.mapPosCases = &work;
  d.addCoordVariant3D(10, 20, 30, 0.876f);
  EXPECT_EQ(work.posMm, Vector3int(10, 20, 30));
  EXPECT_EQ(work.mapPosState, ultrasound);
  // The quality is cut to whole percent, not rounded: 0.876 becomes 87.
  EXPECT_EQ(work.trustPercents, 87);
}

using DeviceRouterTest = RouterFixture;

// The mobile replacement copies a record: the copy keeps the whole range table as its
// own and must not point at the original's working map record.
TEST_F(DeviceRouterTest, CopyKeepsRangesAndSharesNoPointer) {
  Device original;
  original.address = 9;
  for (uint8_t a = 1; a <= 40; ++a) original.addRange(a, a * 10u);
  tmap_position work;
  original.map_data.mapPosCases = &work;
  original.map_data.posGlobal.posMm.set(1, 2, 3);

  Device copy(original);
  EXPECT_EQ(copy.map_data.mapPosCases, nullptr);
  EXPECT_EQ(copy.map_data.posGlobal.posMm, Vector3int(1, 2, 3));
  ASSERT_EQ(copy.rangesContainer.getCount(), 40);
  EXPECT_EQ(copy.rangesContainer.find(40)->range3d, 400u);
  // Changes one entry of the copy and removes another, then looks at the original: a shared table
  // would show 5 for address 1 and no entry for address 2.
  copy.addRange(1, 5);
  copy.removeRange(2);
  EXPECT_EQ(original.rangesContainer.find(1)->range3d, 10u);
  EXPECT_NE(original.rangesContainer.find(2), nullptr);

  // Assignment is a separate operator from the copy constructor, so it has to drop the working
  // pointer on its own.
  Device assigned;
  assigned = original;
  EXPECT_EQ(assigned.map_data.mapPosCases, nullptr);
  EXPECT_EQ(assigned.rangesContainer.getCount(), 40);
}

TEST_F(DeviceRouterTest, RangesThroughTheDevice) {
  Device* a = add(10);
  Device* b = add(11);
  EXPECT_TRUE(a->addRange(11, 2500));
  EXPECT_EQ(a->rangesContainer.find(11)->flags, RANGE_FLAG_CYCLE_UPDATED);
  EXPECT_EQ(a->get3dRange(b, 0), 2500u);
  EXPECT_EQ(a->get3dRange(a, 0), 0u);
  EXPECT_EQ(a->get3dRange(nullptr, 0), 0u);
  EXPECT_EQ(a->get3dRangeA(11), 2500u);
  // Unselecting marks the entry but keeps its distance, so the range is still returned when
  // options bit 0 is clear. clearRange below makes it 0 for good.
  a->unselectUsRange(b);
  EXPECT_EQ(a->get3dRange(b, 1), 0u);  // unselected entries ignored with options bit 0
  EXPECT_EQ(a->get3dRange(b, 0), 2500u);
  a->clearRange(b);
  EXPECT_EQ(a->get3dRange(b, 0), 0u);

  // battery test: no range table; positions give the distance in the inverse system
  router.testModes = 0x80;
  a->map_data.posGlobal.posMm.set(0, 0, 0);
  b->map_data.posGlobal.posMm.set(3000, 4000, 0);
  EXPECT_FALSE(a->addRange(11, 7));
  EXPECT_EQ(a->get3dRange(b, 0), 0u);
  setInverse(true);
  // The distance now comes from the two positions, a 3-4-5 triangle in thousands: the root of
  // 3000² + 4000² is 5000.
  EXPECT_EQ(a->get3dRange(b, 0), 5000u);
}

TEST_F(DeviceRouterTest, OutputPositionBuffer) {
  Device* d = add(10);
  d->map_data.posGlobal.posMm.set(12345, -6789, 1500);
  d->map_data.posGlobal.mapPosState = ultrasound;
  uint8_t buf[12] = {};
  // Normal resolution writes three 16-bit values, low byte first, in tenths of the stored
  // millimetres: 12345 becomes 1234.
  ASSERT_EQ(d->copyXYZDataToBuffer(buf), 6);
  EXPECT_EQ(static_cast<int16_t>(buf[0] | buf[1] << 8), 1234);
  EXPECT_EQ(static_cast<int16_t>(buf[2] | buf[3] << 8), -678);  // toward zero
  EXPECT_EQ(static_cast<int16_t>(buf[4] | buf[5] << 8), 150);
  d->setNoPosition();
  d->copyXYZDataToBuffer(buf);
  // A missing position is signalled through z alone, as 30000. The high resolution form below uses
  // 32-bit millimetres, so the same mark appears there as 300000.
  EXPECT_EQ(static_cast<int16_t>(buf[4] | buf[5] << 8), 30000);
  EXPECT_EQ(static_cast<int16_t>(buf[2] | buf[3] << 8), -678);  // x, y kept

  router.setControlWordFlag(RCW_HIGH_RESOLUTION, true);
  ASSERT_EQ(d->copyXYZDataToBuffer(buf), 12);
  EXPECT_EQ(static_cast<int32_t>(get_uint32(buf)), 12345);
  EXPECT_EQ(static_cast<int32_t>(get_uint32(buf + 4)), -6789);
  EXPECT_EQ(static_cast<int32_t>(get_uint32(buf + 8)), 300000);

  const tmap_position show = d->getDeviceShowPos();
  // The marker exists in the output buffer only: the stored z is still 1500, and the lost position
  // shows in trustPercents.
  EXPECT_EQ(show.posMm, Vector3int(12345, -6789, 1500));
  EXPECT_EQ(show.trustPercents, 128);
}

TEST_F(DeviceRouterTest, ChecksumCoversAddressPositionAndUltrasound) {
  Device* d = add(10);
  d->map_data.posGlobal.posMm.set(0x01020304, -2, 7);
  d->ultrasoundTxFreq = 0xAB12;
  d->ultrasoundTxJitterAndPattern = 0x33;
  d->ultrasoundTxPeriods = 9;
  d->ultrasoundTDMAMode = 0x0A;
  // Address and a zero byte come first, then x, y and z as 32-bit values with the low byte first
  // (-2 is FE FF FF FF), then the high byte of the frequency and the three other ultrasound
  // settings: 2 + 12 + 4 = 18 bytes.
  const uint8_t expected[18] = {10, 0, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF,
                                7,  0, 0,    0,    0xAB, 0x33, 9,    0x0A};
  EXPECT_EQ(d->calcDeviceChecksum(), calc_crc16(expected, 18));
  const uint16_t before = d->calcDeviceChecksum();
  d->ultrasoundTxFreq = 0xAB99;  // only the high byte counts
  EXPECT_EQ(d->calcDeviceChecksum(), before);
}

TEST_F(DeviceRouterTest, ConfirmAliveRaisesVersionReadEveryFourthCall) {
  Device* d = add(10, 22, amActiveLost);
  d->no_data_sec_cnt = 33;
  d->confirmAlive();
  EXPECT_EQ(d->activity_mode, amActiveVisible);
  EXPECT_EQ(d->no_data_sec_cnt, 0);
  EXPECT_FALSE(getDeviceRequestFlag(d, DEV_RQ_READ_VERSIONS));
  d->confirmAlive();
  d->confirmAlive();
  // Lowered so that the lock seen below has to come from the next call. That call is the fourth
  // confirmation, which shows that both methods advance the same counter.
  router.distanceMeasurementLock = false;
  d->confirmAliveTRReplied();
  EXPECT_TRUE(getDeviceRequestFlag(d, DEV_RQ_READ_VERSIONS));
  EXPECT_EQ(getDeviceRequestMode(d, DEV_RQ_READ_VERSIONS), 3);
  EXPECT_TRUE(router.distanceMeasurementLock);

  Device* sleeper = add(11, 22, amSleeping);
  sleeper->no_data_sec_cnt = 5;
  sleeper->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  // Four calls would be enough to raise the request on the first device. A sleeping one with its
  // versions already read stays asleep, keeps its silence count and asks for nothing.
  for (int i = 0; i < 4; ++i) sleeper->confirmAlive();
  EXPECT_EQ(sleeper->activity_mode, amSleeping);
  EXPECT_EQ(sleeper->no_data_sec_cnt, 5);
  EXPECT_FALSE(getDeviceRequestFlag(sleeper, DEV_RQ_READ_VERSIONS));
}

TEST_F(DeviceRouterTest, IndividualMapUploadSlot) {
  Device* first = add(20, 23);
  Device* second = add(21, 23);
  EXPECT_TRUE(first->startIndividualUploadMapIfNeeded());
  // nimbetMapUploading holds the address of the one mobile device whose map is being uploaded, and
  // 0 means the slot is free.
  EXPECT_EQ(router.nimbetMapUploading, 20);
  EXPECT_TRUE(getDeviceRequestFlag(first, DEV_RQ_SCHEDULE));
  EXPECT_TRUE(getDeviceRequestFlag(first, DEV_RQ_NIMBET_POS));
  EXPECT_TRUE(first->map2NimbetUploading());
  EXPECT_GT(router.skipIncorrectMapMessageTimeSec, clock_.now() + 9.0);

  second->setDeviceFlag(DEV_FLAG_SUBMAP_CHANGED, true);
  EXPECT_FALSE(second->startIndividualUploadMapIfNeeded());  // slot held by an active device
  // A lost holder no longer blocks the slot; otherwise an upload that cannot finish would shut out
  // the others. The changed-submap flag is cleared once the second device's own upload starts.
  first->activity_mode = amActiveLost;
  EXPECT_TRUE(second->startIndividualUploadMapIfNeeded());
  EXPECT_EQ(router.nimbetMapUploading, 21);
  EXPECT_FALSE(second->getDeviceFlag(DEV_FLAG_SUBMAP_CHANGED));

  // A pending settings read blocks a new upload even for the device that already owns the slot.
  setDeviceRequestFlag(second, 22, 0);  // settings being read
  EXPECT_TRUE(second->settingsReading());
  EXPECT_FALSE(second->startIndividualUploadMapIfNeeded());
  EXPECT_FALSE(second->startIndividualUploadUltoMapIfNeeded());
  // Removes just the settings read, leaving the upload's own requests pending; these are what keep
  // the slot taken in the next check.
  clearDeviceRequestFlag(second, 22);

  second->checkUploadMapFinished();  // requests still pending
  EXPECT_EQ(router.nimbetMapUploading, 21);
  second->clearRequestFlags();
  second->checkUploadMapFinished();
  EXPECT_EQ(router.nimbetMapUploading, 0);
  EXPECT_TRUE(second->getDeviceFlag(DEV_FLAG_MAP_UPLOAD_ENDED));

  Device* beacon = add(22, 22);
  // A stationary beacon reports a started upload but does not claim the slot, which serves mobile
  // devices.
  EXPECT_TRUE(beacon->startIndividualUploadMapIfNeeded());
  EXPECT_EQ(router.nimbetMapUploading, 0);
}

}  // namespace
