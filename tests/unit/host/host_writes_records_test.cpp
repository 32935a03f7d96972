// Writes of the device records the modem keeps, read back: the routed-device record of
// a device and of the modem (map origin), a device's removal, the range flags and the
// wake of a scanning device.
#include "Device/mobile_device.h"
#include "host_writes_fixture.h"
#include "protocols/mb_read_records.h"
#include "router/router_dev_com.h"
#include "sleep/sleep_net.h"

namespace {

constexpr uint8_t kDev = 0x21;
constexpr uint8_t kMobileType = 23;
constexpr uint16_t ROUTED = 0x5002;

class RecordWriteTest : public HostWriteTest {
 protected:
  void TearDown() override {
    sleep_net_init();
    HostWriteTest::TearDown();
  }
  MobileDevice* addMobile(uint8_t address) {
    Device* plain = addKnown(address, kMobileType);
    return plain ? mobileDeviceReplace(plain) : nullptr;
  }
  static Bytes routed(int16_t heightMm, uint8_t flags, uint8_t rtp0, uint8_t rtp1) {
    Bytes d(MB_ROUTED_SIZE, 0);
    d[0] = static_cast<uint8_t>(heightMm & 0xFF);
    d[1] = static_cast<uint8_t>(static_cast<uint16_t>(heightMm) >> 8);
    d[2] = flags;
    d[13] = rtp0;
    d[14] = rtp1;
    return d;
  }
};

TEST_F(RecordWriteTest, AMobileBeaconsRoutedRecordReadsBackAsWritten) {
  MobileDevice* mobile = addMobile(kDev);
  ASSERT_NE(mobile, nullptr);
  router.saveMapDelayedTimeSec = 0.0;
  ASSERT_TRUE(acknowledged(write(kDev, ROUTED, routed(-1234, 0x08 | 0x20, 7, 9)), kDev, ROUTED));
  EXPECT_EQ(mobile->defaultHeightMm, -1234);
  EXPECT_GT(router.saveMapDelayedTimeSec, 0.0);
  const Bytes back = readData(kDev, ROUTED);
  ASSERT_EQ(back.size(), MB_ROUTED_SIZE);
  EXPECT_EQ(back[0] | back[1] << 8, 0xFFFF & -1234);
  // The read shows position fixed as 0x08 and manually located as 0x10.
  EXPECT_EQ(back[2] & 0x18, 0x18);
  EXPECT_EQ(back[13], 7);
  EXPECT_EQ(back[14], 9);
  // The clearing bits take the flags away again; an unchanged height saves nothing.
  router.saveMapDelayedTimeSec = 0.0;
  write(kDev, ROUTED, routed(-1234, 0x10 | 0x40, 7, 9));
  EXPECT_FALSE(mobile->getDeviceFlag(DEV_FLAG_POS_FIXED));
  EXPECT_FALSE(mobile->getDeviceFlag(DEV_FLAG_MANUALLY_LOCATED));
  EXPECT_EQ(router.saveMapDelayedTimeSec, 0.0);
}

TEST_F(RecordWriteTest, AStationaryBeaconKeepsItsHeightAndTakesItsRadioParameters) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  write(kDev, ROUTED, routed(500, 0, 1, 2));
  EXPECT_EQ(dev->defaultHeightMm, 0);
  EXPECT_EQ(dev->rtp_params[0], 1);
  EXPECT_EQ(dev->rtp_params[1], 2);
  EXPECT_TRUE(router_dev_com_get_access_needed(dev, 23));
}

// The removed address stays disabled: the wake masks lose it through the sleep module's
// clearing, which (unlike marking it not to wake) does not enable it again.
TEST_F(RecordWriteTest, AnAwakeDeviceRemovedByTheHostLeavesAfterASecondAndStaysDisabled) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  wakeup_needed_mask_set(kDev, true);
  ASSERT_TRUE(acknowledged(write(kDev, ROUTED, routed(0, 0x04 | 0x08, 4, 4)), kDev, ROUTED));
  EXPECT_FALSE(get_device_enabled_flag(kDev));
  EXPECT_EQ(waking_mask_word(kDev / 32) & (1u << (kDev % 32)), 0u);
  EXPECT_TRUE(router_dev_com_get_access_needed(dev, DEV_RQ_FORCED_SLEEP));
  EXPECT_EQ(general_devices_buffered_rw_data.w_sleep_mode, 0);
  EXPECT_NE(dev->removeDelaySec, 0);
  EXPECT_EQ(dev->rtp_params[0], 4);
}

TEST_F(RecordWriteTest, ASleepingDeviceRemovedByTheHostLeavesAtOnceAndIsNotTouchedAgain) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  router_dev_enter_sleep(dev);
  ASSERT_TRUE(acknowledged(write(kDev, ROUTED, routed(0, 0x04 | 0x08, 4, 4)), kDev, ROUTED));
  EXPECT_EQ(router.findDevice(kDev), nullptr);
  // The removed record is kept for a return to the net, untouched by the later steps.
  Device* kept = router.devicesRemovedList.getByAdr(kDev);
  ASSERT_NE(kept, nullptr);
  EXPECT_FALSE(kept->getDeviceFlag(DEV_FLAG_POS_FIXED));
  EXPECT_EQ(kept->rtp_params[0], 3);
  router.deleteDevice(kept);
}

TEST_F(RecordWriteTest, TheMapOriginReadsBackAndAChangeGoesToEveryMobileBeacon) {
  MobileDevice* mobile = addMobile(kDev);
  Device* beacon = addKnown(0x22);
  ASSERT_TRUE(mobile && beacon);
  Bytes d(MB_ROUTED_SIZE, 0);
  const int32_t lat = 557512345, lon = -376178901;
  std::memcpy(&d[16], &lat, 4);
  std::memcpy(&d[20], &lon, 4);
  forgetSettingsFile();
  ASSERT_TRUE(acknowledged(write(0xFF, ROUTED, d), 0xFF, ROUTED));
  EXPECT_EQ(readData(0xFF, ROUTED), d);
  EXPECT_TRUE(fileExists(CFLASH_FILE_NAME));
  EXPECT_TRUE(router_dev_com_get_access_needed(mobile, 23));
  EXPECT_FALSE(router_dev_com_get_access_needed(beacon, 23));
  // The same origin again: nothing saved, nothing sent.
  router_dev_com_clear_access_needed(mobile, 23);
  forgetSettingsFile();
  write(0xFF, ROUTED, d);
  EXPECT_FALSE(fileExists(CFLASH_FILE_NAME));
  EXPECT_FALSE(router_dev_com_get_access_needed(mobile, 23));
}

TEST_F(RecordWriteTest, RangeFlagsReadBackAndAChangeSavesTheRangesOnce) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  dev->rangesContainer.add(RangeTuple{0x22, 4000, 0});
  dev->rangesContainer.add(RangeTuple{0x23, 5000, 0});
  Bytes d(64, 0);
  d[0] = 0x22, d[1] = 0x02;
  d[2] = 0x23, d[3] = 0x01;
  router.saveRangesDelayedTimeSec = 0.0;
  ASSERT_TRUE(acknowledged(write(kDev, 0x4200, d), kDev, 0x4200));
  EXPECT_GT(router.saveRangesDelayedTimeSec, 0.0);
  const Bytes back = readData(kDev, 0x4200);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 4), Bytes(d.begin(), d.begin() + 4));
  router.saveRangesDelayedTimeSec = 0.0;
  write(kDev, 0x4200, d);
  EXPECT_EQ(router.saveRangesDelayedTimeSec, 0.0);
}

TEST_F(RecordWriteTest, TheScanWriteWakesTheNamedDevice) {
  Bytes d(16, 0);
  d[0] = 0x31;
  ASSERT_TRUE(acknowledged(write(0xFF, 0x500A, d), 0xFF, 0x500A));
  EXPECT_TRUE(was_waking_address(0x31));
  EXPECT_FALSE(was_waking_address(0x32));
}

}  // namespace
