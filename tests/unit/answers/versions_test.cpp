// Versions answers that change a device's kind: a mobile record replaces a plain one,
// a removed beacon comes back with its submaps. Run under ASan these show any use of a
// record after its replacement.
#include "map/submap.h"
#include "unit/answers/answers_fixture.h"

namespace {

class VersionsTest : public AnswersTest {
 protected:
  static Bytes versions(uint8_t type, uint8_t options = 0) { return {10, 6, 4, options, 134, type, 1, 0}; }
  // A beacon with CPU id byte keptId removed from the net, then listed again as a fresh
  // record with id byte freshId; returns the kept record.
  Device* removedThenRelisted(uint8_t address, uint8_t keptId, uint8_t freshId, Device** fresh) {
    Device* kept = router.findDevice(address) ? router.findDevice(address) : add(address, kBeacon);
    kept->dev_id_arr[0] = keptId;
    router.removeDevice(address, removeFromNet);
    EXPECT_EQ(router.devicesRemovedList.getByAdr(address), kept);
    *fresh = add(address, kBeacon);
    (*fresh)->dev_id_arr[0] = freshId;
    return kept;
  }
  uint8_t readVersions(uint8_t address, const Bytes& d) {
    awaitRead(address, 0xFE00);
    return inject(readAnswer(address, d, 13));
  }
};

TEST_F(VersionsTest, ATypeChangeToMobileReplacesTheRecord) {
  Device* dev = add(50, kBeacon);
  dev->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  ASSERT_EQ(readVersions(50, versions(kNimbet)), MBA_PROCESSED);
  Device* now = router.findDevice(50);
  ASSERT_NE(now, nullptr);
  EXPECT_NE(dynamic_cast<MobileDevice*>(now), nullptr);
  EXPECT_EQ(now->version.device_type, kNimbet);
  // Read again unchanged: the same record stays.
  ASSERT_EQ(readVersions(50, versions(kNimbet)), MBA_PROCESSED);
  EXPECT_EQ(router.findDevice(50), now);
}

TEST_F(VersionsTest, UnchangedKnownDeviceOnlyTakesTheVersionBytes) {
  Device* dev = add(51, kBeacon);
  dev->version.options = 0;
  dev->dev_id_arr[0] = 1;
  dev->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  Bytes d = versions(kBeacon);
  d[0] = 77;
  ASSERT_EQ(readVersions(51, d), MBA_PROCESSED);
  EXPECT_EQ(router.findDevice(51), dev);
  EXPECT_EQ(dev->version.minor_version, 77);
  EXPECT_EQ(dev->version.device_type, kBeacon);
}

TEST_F(VersionsTest, OldVersionDisablesMapSendingWhileNotFrozen) {
  add(52, kBeacon);
  Bytes d = versions(kBeacon);
  d[1] = 6;
  d[0] = 30;
  d[2] = 3;  // 6303
  ASSERT_EQ(readVersions(52, d), MBA_PROCESSED);
  EXPECT_TRUE(router.notFrozenSendMapDisabled);
}

TEST_F(VersionsTest, RemovedBeaconWithTheSameCpuIdIsRestored) {
  sm(3);
  beaconIn(60, 3, 1000, 2000)->deviceSubmaps[1] = 9;  // a submap deleted since
  router.findDevice(60)->deviceSubmaps[0] = 3;
  Device* fresh = nullptr;
  Device* kept = removedThenRelisted(60, 0x5A, 0x5A, &fresh);
  ASSERT_EQ(readVersions(60, versions(kBeacon)), MBA_PROCESSED);
  EXPECT_EQ(router.findDevice(60), kept);
  EXPECT_EQ(router.devicesRemovedList.getByAdr(60), nullptr);
  EXPECT_EQ(kept->version.minor_version, 10) << "the fresh version record is kept";
  EXPECT_EQ(kept->deviceSubmaps[0], 3);
  EXPECT_EQ(kept->deviceSubmaps[1], 255);
  EXPECT_TRUE(kept->isActiveVisible());
}

TEST_F(VersionsTest, RemovedBeaconWithAnotherCpuIdIsDropped) {
  Device* fresh = nullptr;
  removedThenRelisted(61, 0x11, 0x22, &fresh);
  ASSERT_EQ(readVersions(61, versions(kBeacon)), MBA_PROCESSED);
  EXPECT_EQ(router.findDevice(61), fresh);
  EXPECT_EQ(router.devicesRemovedList.getByAdr(61), nullptr);
}

}  // namespace
