#include "map_update_fixture.h"

namespace {

// The inverse system positions mobiles from their own reports; its update serves the
// map build and the transmitting beacons.
class MapUpdateIa : public MapUpdateTest {
 protected:
  void SetUp() override {
    MapUpdateTest::SetUp();
    systemOptions = 1;
    beacon(1, 0, 0, 3000);
    beacon(2, 8000, 0, 3000);
    beacon(3, 8000, 8000, 3000);
    beacon(4, 0, 8000, 3000);
  }
};

TEST_F(MapUpdateIa, MobileTransmitterGoesThroughEveryListedSubmap) {
  frozenSubmap(1, {1, 2, 3, 4});
  ASSERT_EQ(map().addSubmap(2), 2);  // empty, but a mobile transmitter takes every submap
  MobileDevice* m = mobile(20);
  m->version.device_type = 37;
  m->minQuality = 60;
  m->setDeviceFlag(DEV_FLAG_NIA_TRANSMITTER, true);
  dontCheckDistCount = false;
  dontCheckTrustCoef = false;
  const uint8_t ids[] = {1, 2, 77};  // 77 does not exist: passed over
  EXPECT_TRUE(map().update(m, ids, 3, MeasuredDistances));
  EXPECT_TRUE(dontCheckDistCount);
  EXPECT_TRUE(dontCheckTrustCoef);
  EXPECT_EQ(m->minQuality, 30);
  EXPECT_FALSE(m->getDeviceFlag(DEV_FLAG_NIA_TRANSMITTER));
  EXPECT_TRUE(m->map_data.usb_transmit_needed);
  EXPECT_FALSE(map().findSubmapByID(2)->stable);  // its update ran: no members, unstable
}

TEST_F(MapUpdateIa, StationaryTransmitterOnlyInItsOwnRebuildableSubmaps) {
  ASSERT_EQ(map().addSubmap(1), 1);
  Submap* own = map().findSubmapByID(1);
  for (uint8_t a = 1; a <= 4; ++a) ASSERT_TRUE(own->addDevice(a, true));
  ASSERT_EQ(map().addSubmap(2), 2);  // does not hold beacon 1
  Device* tx = router.findDevice(1);
  tx->minQuality = 9;
  // Two manually located beacons: the unfrozen submap is not rebuilt.
  router.findDevice(2)->setDeviceFlag(DEV_FLAG_MANUALLY_LOCATED, true);
  router.findDevice(3)->setDeviceFlag(DEV_FLAG_POS_FIXED, true);
  map().anySubmapUpdated = false;
  EXPECT_FALSE(map().update(tx, nullptr, 2, MeasuredDistances));
  EXPECT_FALSE(map().anySubmapUpdated);
  EXPECT_EQ(tx->minQuality, 4);
  // With one manually located beacon it is its own submap's update again.
  router.findDevice(3)->setDeviceFlag(DEV_FLAG_POS_FIXED, false);
  EXPECT_TRUE(map().update(tx, nullptr, 2, MeasuredDistances));
  EXPECT_TRUE(map().anySubmapUpdated);
}

TEST_F(MapUpdateIa, BatteryTestSuppressesTheUpdate) {
  frozenSubmap(1, {1, 2, 3, 4});
  MobileDevice* m = mobile(20);
  m->minQuality = 60;
  router.testModes = 0x80;
  EXPECT_FALSE(map().update(m, nullptr, 1, MeasuredDistances));
  EXPECT_EQ(m->minQuality, 60);
  router.testModes = 0;
}

}  // namespace
