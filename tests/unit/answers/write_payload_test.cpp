// Write answers from the device written to only; the IMU block of internal payloads.
#include "main/localtime.h"
#include "protocols/stream_frames.h"
#include "unit/answers/answers_fixture.h"

namespace {

class WriteAnswersTest : public AnswersTest {};

TEST_F(WriteAnswersTest, OnlyTheDeviceWrittenToAnswers) {
  add(kBeacon);
  add(30);
  // The pending write is to register 0x1201, and the answers below echo it low byte first as 0x01,
  // 0x12. Device 30 is on the list too, so its answer is turned down for coming from the wrong
  // address, not for being unknown.
  awaitWrite(kBeacon, 0x1201);
  radioModifiedOptions = 0x01;
  EXPECT_EQ(inject(answerFrame(30, 16, {0x01, 0x12, 0, 0})), MBA_NOT_LISTED);
  EXPECT_EQ(removeDeviceAfterExchange, MB_NO_ADDRESS);
  EXPECT_EQ(inject(answerFrame(kBeacon, 16, {0x01, 0x12, 0, 0})), MBA_PROCESSED);
  EXPECT_EQ(removeDeviceAfterExchange, kBeacon);
}

TEST_F(WriteAnswersTest, RadioParamsRemovalLocksAnnouncements) {
  add(kBeacon);
  awaitWrite(kBeacon, 0x0101);
  // With this option the record is gone as soon as the answer is processed, whereas option 0x01
  // above only notes the address in removeDeviceAfterExchange.
  radioModifiedOptions = 0x08;
  ASSERT_EQ(inject(answerFrame(kBeacon, 16, {0x01, 0x01, 0, 0})), MBA_PROCESSED);
  EXPECT_EQ(router.findDevice(kBeacon), nullptr);
  EXPECT_EQ(radioModifiedOptions, 0);
  EXPECT_NEAR(addModemLockTimeout - getCurrentTimeSec(), MB_ADDRESS_CHANGE_LOCK_SEC, 1e-6);
}

TEST_F(WriteAnswersTest, AddressChangeMovesTheRecord) {
  Device* dev = add(kBeacon);
  awaitWrite(kBeacon, 0x0101);
  commandType = 1;
  addressForChange = 77;
  ASSERT_EQ(inject(answerFrame(kBeacon, 16, {0x01, 0x01, 0, 0})), MBA_PROCESSED);
  // The same pointer is found under the new address: the record is moved, not rebuilt.
  EXPECT_EQ(router.findDevice(77), dev);
  EXPECT_EQ(router.findDevice(kBeacon), nullptr);
  EXPECT_EQ(commandType, 0);
}

TEST_F(WriteAnswersTest, AddressChangeToATakenAddressKeepsBoth) {
  Device* a = add(kBeacon);
  Device* b = add(77);
  awaitWrite(kBeacon, 0x0101);
  commandType = 1;
  addressForChange = 77;
  ASSERT_EQ(inject(answerFrame(kBeacon, 16, {0x01, 0x01, 0, 0})), MBA_PROCESSED);
  // The answer still counts as processed, but the move is dropped, since two records would
  // otherwise share address 77.
  EXPECT_EQ(router.findDevice(kBeacon), a);
  EXPECT_EQ(router.findDevice(77), b);
}

class ImuTest : public AnswersTest {};

TEST_F(ImuTest, RawAccelerometerAndGyroscope) {
  Device* dev = add(kBeacon);
  // Bit 0x80 selects raw data, and 0x10 and 0x20 each announce a six-byte block, so twelve bytes
  // must follow the two leading ones.
  dev->controlSettings[7] = 0x80 | 0x10 | 0x20;
  Bytes p{5, 0};
  for (uint8_t i = 0; i < 12; ++i) p.push_back(static_cast<uint8_t>(i + 1));
  ASSERT_EQ(inject(answerFrame(kBeacon, 117, p)), MBA_PROCESSED);
  EXPECT_EQ(IMUDataForStream.address, kBeacon);
  EXPECT_EQ(IMUDataForStream.isRaw, 1);
  EXPECT_EQ(IMUDataForStream.data[0], 1);
  EXPECT_EQ(IMUDataForStream.data[11], 12);
  EXPECT_EQ(IMUDataForStream.data[12], 0) << "no compass bytes";
  // The byte after the 18 data bytes is a mask of absent blocks; bit 2 stands for the compass.
  EXPECT_EQ(IMUDataForStream.data[18], 0x04) << "only the compass is missing";
  EXPECT_TRUE(router.notEmptyImuDataCache());
}

TEST_F(ImuTest, FusedPositionAndQuaternion) {
  Device* dev = add(kBeacon);
  // Position takes 12 bytes and the quaternion 8, so 20 follow. The last one is 0x10 + 19 = 0x23,
  // and the mask of absent blocks moves to byte 32, behind the full-size fused data.
  dev->controlSettings[7] = 0x01 | 0x02;
  Bytes p{5, 0};
  for (uint8_t i = 0; i < 20; ++i) p.push_back(static_cast<uint8_t>(0x10 + i));
  ASSERT_EQ(inject(answerFrame(kBeacon, 117, p)), MBA_PROCESSED);
  EXPECT_EQ(IMUDataForStream.isRaw, 0);
  EXPECT_EQ(IMUDataForStream.data[19], 0x23);
  EXPECT_EQ(IMUDataForStream.data[32], 0x0C) << "velocity and acceleration missing";
}

TEST_F(ImuTest, BlockCutShortIsRefused) {
  Device* dev = add(kBeacon);
  dev->controlSettings[7] = 0x80 | 0x10 | 0x20;
  Bytes p{5, 0};
  // One byte short of the twelve that the settings call for. The refusal must also leave nothing
  // in the stream cache.
  for (uint8_t i = 0; i < 11; ++i) p.push_back(1);
  EXPECT_EQ(inject(answerFrame(kBeacon, 117, p)), MBA_REFUSED);
  EXPECT_FALSE(router.notEmptyImuDataCache());
}

}  // namespace
