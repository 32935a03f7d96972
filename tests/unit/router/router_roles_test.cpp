/*
 * Checks which part each device plays in a cycle: who may transmit ultrasound, who is marked to
 * transmit next, who listens and for what reason, and how mobiles are numbered per frequency. The
 * answers depend on device type, sleep state, frozen submaps and test mode, which the tests change
 * between calls. Several helpers keep state of their own, such as the transmitter marker, the
 * alive-check cursor and two answers cached for a second, so the order of calls and clock steps
 * matters.
 */
#include <gtest/gtest.h>

#include "router/router.h"
#include "router_core_fixture.h"

namespace {

using RouterRolesTest = RouterCoreTest;

TEST_F(RouterRolesTest, WhoMayTransmit) {
  beaconIn(5, 0);
  beaconIn(6, 2);
  sm(2).setFrozen(true);
  addMobile(7);
  add(8, kModemType);
  add(9, kNimbet, amSleeping);
  struct Case {
    uint8_t address;
    bool transmits;
  };
  // 6 is refused because its submap is frozen, 8 for its type and 9 because it sleeps; 99 is not
  // listed and 255 means nobody.
  const Case cases[] = {{5, true}, {6, false}, {7, true}, {8, false}, {9, false}, {99, false}, {255, false}};
  for (const Case& c : cases) EXPECT_EQ(us_transmitter_device(c.address), c.transmits) << int(c.address);
  router.setTestMode(0x80);  // a battery test: every stationary beacon transmits
  EXPECT_TRUE(us_transmitter_device(6));
}

TEST_F(RouterRolesTest, RoundRobinWrapsToIndexOne) {
  add(5, kModemType);  // index 1
  beaconIn(6, 0);      // index 2
  add(7, kModemType);  // index 3
  beaconIn(8, 0);      // index 4
  addMobile(9);        // index 5
  // 9 is the last index, so the search wraps to index 1. Index 0 is the modem itself, 5 at index 1
  // has a type that cannot transmit, and 6 is the first that can.
  router.setNextUsTransmitterMarker(9);
  EXPECT_EQ(router.nextUSTransmitterAddress, 6);
  router.setNextUsTransmitterMarker(6);
  EXPECT_EQ(router.nextUSTransmitterAddress, 8);
  router.setNextUsTransmitterMarker(42);  // unlisted: from index 0
  EXPECT_EQ(router.nextUSTransmitterAddress, 6);
  EXPECT_EQ(router.selectNextUSTransmitter(), 6);
  // The marked device can no longer transmit: the marker is reset.
  sm(0).setFrozen(true);
  router.setNextUsTransmitterMarker(6);
  EXPECT_EQ(router.nextUSTransmitterAddress, 9);
  router.findDevice(9)->activity_mode = amSleeping;
  // With 9 asleep nobody is left, and 255 is both returned and stored in the marker.
  EXPECT_EQ(router.selectNextUSTransmitter(), 255);
  EXPECT_EQ(router.nextUSTransmitterAddress, 255);
  router.setNextUsTransmitterMarker(6);
  EXPECT_EQ(router.nextUSTransmitterAddress, 255);  // nobody transmits
}

TEST_F(RouterRolesTest, TransmitterExistsIsCachedForOneSecond) {
  add(5);
  // This call stores the answer "no", so the mobile added next goes unnoticed until more than a
  // second has passed.
  EXPECT_FALSE(us_transmitter_device_exist());
  addMobile(6);
  EXPECT_FALSE(us_transmitter_device_exist());
  clock_.advance(1.1);
  EXPECT_TRUE(us_transmitter_device_exist());
}

TEST_F(RouterRolesTest, ReceiverRoles) {
  Device* useful = beaconIn(5, 0);
  Device* alive = beaconIn(6, 0);
  Device* both = beaconIn(7, 0);
  Device* none = add(8);
  Device* sleeper = add(9, kBeacon, amSleeping);
  Device* other = add(10, kModemType);
  MobileDevice* mobile = addMobile(11);
  router.setDeviceMobileUseful(5, true);
  router.setDeviceMobileUseful(7, true);
  // The cursor starts before beacon 5, so two steps bring it to 6 and give that beacon the
  // alive-check role in the table below.
  SetNextUltrasoundReceiverAliveCheck();
  ASSERT_EQ(getCurrentDeviceAliveCheck(), 5);
  SetNextUltrasoundReceiverAliveCheck();
  ASSERT_EQ(getCurrentDeviceAliveCheck(), 6);
  struct Case {
    Device* dev;
    bool txIsMobile;
    uint8_t tx;
    uint8_t role;
  };
  // The role is a set of bits: 1 for a beacon useful to mobiles, 2 for the alive check, 8 for a
  // build cycle. For a mobile transmitter the first two can add up to 3, as beacon 7 shows further
  // down. Sleeping, mobile and modem-type devices get 0.
  const Case cases[] = {
      {useful, true, 11, 1}, {alive, true, 11, 2}, {none, true, 11, 0},       {sleeper, true, 11, 0},
      {other, true, 11, 0},  {mobile, true, 11, 0}, {useful, false, 6, 8},    {both, false, 0, 8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(device_should_receive_ultrasound(c.dev, c.txIsMobile, c.tx), c.role) << int(c.dev->address);
  SetNextUltrasoundReceiverAliveCheck();  // 7 is useful and the alive check
  EXPECT_EQ(device_should_receive_ultrasound(both, true, 11), 3);
  router.setControlWordFlag(RCW_MAP_FROZEN, true);
  sm(0).setFrozen(true);
  EXPECT_EQ(device_should_receive_ultrasound(useful, false, 6), 0);  // a frozen map is not built
  // Transmitter 0 is the modem, and its cycle still has beacons listening when the map is frozen.
  EXPECT_EQ(device_should_receive_ultrasound(useful, false, 0), 8);
}

TEST_F(RouterRolesTest, AliveCheckSkipsSleepersAndMobilesAndWraps) {
  beaconIn(5, 0);
  add(6, kBeacon, amSleeping);
  addMobile(7);
  beaconIn(8, 0);
  // 6 sleeps and 7 is mobile, so the cursor moves between 5 and 8 and wraps after the last device.
  const uint8_t expected[] = {5, 8, 5, 8};
  for (uint8_t a : expected) {
    SetNextUltrasoundReceiverAliveCheck();
    EXPECT_EQ(getCurrentDeviceAliveCheck(), a);
  }
  EXPECT_TRUE(isCurrentDeviceAliveCheck(8));
  router.findDevice(5)->activity_mode = amSleeping;
  router.findDevice(8)->activity_mode = amSleeping;
  SetNextUltrasoundReceiverAliveCheck();
  EXPECT_EQ(getCurrentDeviceAliveCheck(), 8);  // nobody awake: it stays
}

TEST_F(RouterRolesTest, MultiFrequencyNumbering) {
  router.setControlWord(RCW_MULTI_FREQUENCY);
  MobileDevice* a = addMobile(5);
  MobileDevice* b = addMobile(6);
  MobileDevice* c = addMobile(7);
  MobileDevice* d = addMobile(8);
  a->ultrasoundTxFreqId = 0;
  b->ultrasoundTxFreqId = 0;
  c->ultrasoundTxFreqId = 3;
  d->ultrasoundTxFreqId = 9;  // outside 0..8: not numbered
  router.reassignMultiFreqNIAPlanning();
  // Numbers start from 0 for each frequency and follow the list order: 5 and 6 share frequency 0
  // and get 0 and 1, while 7 is alone on frequency 3. 255 stands for no number.
  EXPECT_EQ(a->mfNIA_TimeResetNum, 0);
  EXPECT_EQ(b->mfNIA_TimeResetNum, 1);
  EXPECT_EQ(c->mfNIA_TimeResetNum, 0);
  EXPECT_EQ(d->mfNIA_TimeResetNum, 255);
  // Removing a mobile numbers the others again.
  router.removeDevice(5, removeFromNet);
  EXPECT_EQ(b->mfNIA_TimeResetNum, 0);
}

TEST_F(RouterRolesTest, TimeResetSubmapsAreUniqueAndAtMostTwenty) {
  TimeResetSubmapsList list;
  for (uint8_t id = 1; id <= 22; ++id) {
    beaconIn(id, id);
    router.addTimeResetSubmaps(id, &list);
    // The second call with the same beacon must add nothing. Of the 22 submaps offered, the first
    // 20 are kept in order and the last two are dropped.
    router.addTimeResetSubmaps(id, &list);
  }
  ASSERT_EQ(list.num, 20);
  for (uint8_t i = 0; i < 20; ++i) EXPECT_EQ(list.submaps[i], i + 1);
  router.curTimeResetSubmaps = list;
  router.saveTimeResetSubmaps();
  EXPECT_EQ(router.prevTimeResetSubmaps.num, 20);
  // The modem, the "nobody" address and an unlisted address are no transmitters to update the map
  // from.
  EXPECT_FALSE(router.mapUpdate(0, list.submaps, 1, MeasuredDistances));
  EXPECT_FALSE(router.mapUpdate(255, list.submaps, 1, MeasuredDistances));
  EXPECT_FALSE(router.mapUpdate(99, list.submaps, 1, MeasuredDistances));
}

}  // namespace

namespace {

using RouterRolesCacheTest = RouterCoreTest;

TEST_F(RouterRolesCacheTest, AwakeDeviceAnswerIsCachedAndBeaconsMarkUseful) {
  Device* b = add(5, kBeacon, amSleeping);
  // Stores the answer "no", which outlives the wake-up on the next line until the clock passes one
  // second.
  EXPECT_FALSE(not_sleeping_device_exist());
  b->activity_mode = amActiveVisible;
  EXPECT_FALSE(not_sleeping_device_exist());
  clock_.advance(1.1);
  EXPECT_TRUE(not_sleeping_device_exist());

  addMobile(6);
  router.setDeviceMobileUseful(6, true);
  // Covers stationary beacons only: mobile 6 reports false even though it was set by hand just
  // before.
  router.set_all_beacons_mobile_useful(true);
  EXPECT_TRUE(router.deviceMobileUseful(5));
  EXPECT_FALSE(router.deviceMobileUseful(6));
  EXPECT_FALSE(router.deviceMobileUseful(7));
  router.set_all_beacons_mobile_useful(false);
  EXPECT_FALSE(router.deviceMobileUseful(5));
}

}  // namespace

namespace {

using RouterCycleEndTest = RouterCoreTest;

TEST_F(RouterCycleEndTest, AMobileStillMarkedAsTransmitterLosesItsPositionAfterItsCycle) {
  // In a battery test the map update leaves the mobile untouched, so only the end of
  // the cycle acts on it.
  router.setTestMode(0x80);
  for (bool isCycleNow : {true, false}) {
    SCOPED_TRACE(isCycleNow);
    MobileDevice* m = addMobile(7);
    m->map_data.posGlobal.mapPosState = ultrasound;
    // With this mark still set, the call for a finished cycle takes the position away, while the
    // call during the cycle leaves it in place.
    m->setDeviceFlag(DEV_FLAG_NIA_TRANSMITTER, true);
    router.mapUpdateAfterCycle(7, isCycleNow);
    EXPECT_EQ(m->getMapPosState(), isCycleNow ? ultrasound : notReady);
    router.removeDevice(7, removeFromNet);
  }
  router.setTestMode(0);
}

}  // namespace
