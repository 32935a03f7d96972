/*
 * Runs the global router on a fake clock and checks how per-device countdowns end: in sleep, loss
 * or removal from the list. Tests set up devices and their counters, call restartDevicesCheckTime
 * so that seconds count from a known point, then step with checkSeconds and look the device up
 * again. Looking it up by address matters, because a pass may have dropped the device in the
 * meantime.
 */
#include <gtest/gtest.h>

#include "router/router.h"
#include "router_core_fixture.h"

namespace {

using RouterLivenessTest = RouterCoreTest;

enum class Fate { Listed, Sleeping, Lost, Removed };

// Here dev is only compared, not dereferenced, since the device may already be gone. A device that
// is still listed must be the same object as before, not a new one under the same address.
Fate fateOf(uint8_t address, const Device* dev) {
  const Device* listed = router.findDevice(address);
  if (!listed) return Fate::Removed;
  EXPECT_EQ(listed, dev);
  if (listed->activity_mode == amSleeping) return Fate::Sleeping;
  return listed->activity_mode == amActiveLost ? Fate::Lost : Fate::Listed;
}

struct LivenessCase {
  const char* name;
  uint8_t type;
  // The case flags sit above the voltage: 3300 is 0x0CE4, so OR-ing in 0x4000 leaves the
  // millivolts intact. Either top bit makes a silent beacon sleep at 11 s instead of being removed
  // at 61 s.
  uint16_t vcc;
  bool inFrozenSubmap;
  bool anotherSubmapFrozen;
  Fate at10, at11, at60, at61;
  uint16_t countAt300;  // 0: the device is gone by then
};

TEST_F(RouterLivenessTest, SilentDeviceTimeline) {
  const LivenessCase cases[] = {
      {"plain beacon", kBeacon, 0, false, false, Fate::Listed, Fate::Listed, Fate::Listed, Fate::Removed, 0},
      {"low-power bit", kBeacon, 0x4000 | 3300, false, false, Fate::Listed, Fate::Sleeping, Fate::Sleeping,
       Fate::Sleeping, 250},
      {"deep-sleep bit", kBeacon, 0x8000, false, false, Fate::Listed, Fate::Sleeping, Fate::Sleeping,
       Fate::Sleeping, 250},
      {"beacon of a frozen submap", kBeacon, 0, true, false, Fate::Listed, Fate::Listed, Fate::Listed, Fate::Lost,
       250},
      {"mobile, no frozen submap", kNimbet, 0, false, false, Fate::Listed, Fate::Listed, Fate::Listed,
       Fate::Removed, 0},
      {"mobile, a frozen submap", kNimbet, 0, false, true, Fate::Listed, Fate::Listed, Fate::Listed, Fate::Lost,
       250},
  };
  for (const LivenessCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp once, so each row first tears that down and then builds
    // a fresh router. The last row is torn down by the framework.
    TearDown();
    SetUp();
    Device* dev = c.type == kNimbet ? addMobile(9) : (c.inFrozenSubmap ? beaconIn(9, 0) : add(9));
    dev->beaconShortTelemetry.vcc_mv = c.vcc;
    if (c.inFrozenSubmap) sm(0).setFrozen(true);
    if (c.anotherSubmapFrozen) {
      beaconIn(20, 3);
      sm(3).setFrozen(true);
      router.findDevice(20)->activity_mode = amSleeping;  // not part of the timeline
    }
    restartDevicesCheckTime();
    checkSeconds(10);
    EXPECT_EQ(fateOf(9, dev), c.at10);
    checkSeconds(1);
    EXPECT_EQ(fateOf(9, dev), c.at11);
    // The steps add up to 10, 11, 60 and 61 s, one pair on each side of both limits. The last step
    // of 240 s ends at 301 s.
    checkSeconds(49);
    EXPECT_EQ(fateOf(9, dev), c.at60);
    checkSeconds(1);
    EXPECT_EQ(fateOf(9, dev), c.at61);
    checkSeconds(240);
    const Device* still = router.findDevice(9);
    if (c.countAt300 == 0) {
      EXPECT_EQ(still, nullptr);
    } else {
      // Fatal on purpose, because the next line dereferences the pointer.
      ASSERT_NE(still, nullptr);
      EXPECT_EQ(still->no_data_sec_cnt, c.countAt300);  // counted up to 250 and no further
    }
  }
}

TEST_F(RouterLivenessTest, SleepClearsRequestsAndMarksMobilesSubmapChanged) {
  Device* b = add(9);
  MobileDevice* m = addMobile(10);
  m->no_data_sec_cnt = 0;
  // Non-zero values are planted first, so that the clearing done by router_dev_enter_sleep can be
  // seen.
  b->device_com.rac_flags[0] = 0x12;
  b->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  b->beaconShortTelemetry.updFlags = 3;
  router_dev_enter_sleep(b);
  EXPECT_EQ(b->activity_mode, amSleeping);
  EXPECT_EQ(b->device_com.rac_flags[0], 0u);
  EXPECT_FALSE(b->getDeviceFlag(DEV_FLAG_VERSIONS_READ));
  EXPECT_EQ(b->beaconShortTelemetry.updFlags, 0);
  // Putting the beacon to sleep also reaches another device: the mobile is flagged, and a map save
  // is set for one second later.
  EXPECT_TRUE(m->getDeviceFlag(DEV_FLAG_SUBMAP_CHANGED));
  EXPECT_DOUBLE_EQ(router.saveMapDelayedTimeSec, clock_.now() + 1.0);
  b->no_data_sec_cnt = 77;
  router_set_dev_active(b);
  EXPECT_EQ(b->activity_mode, amActiveVisible);
  EXPECT_EQ(b->no_data_sec_cnt, 0);
}

TEST_F(RouterLivenessTest, DevicesRemovedInTheSamePassAreAllChecked) {
  // Three silent neighbours reach 61 s together: removing one must not skip the next.
  add(5);
  add(6);
  add(7);
  restartDevicesCheckTime();
  checkSeconds(61);
  // The one device left is the modem.
  EXPECT_EQ(router.getDevicesCount(), 1);
  EXPECT_EQ(router.devicesRemovedList.getCount(), 3);
}

TEST_F(RouterLivenessTest, DelayedRemovalCountsFromTheNextFullSecond) {
  Device* b = add(5);
  b->no_data_sec_cnt = 0;
  router.removeDeviceDelayed(5, 3);
  router.removeDeviceDelayed(5, 9);  // a running countdown is kept
  EXPECT_EQ(b->removeDelaySec, 3);
  // 0.9 s is short of a full second, so the countdown stays at 3. It then survives two full checks
  // and removes the device on the third.
  clock_.advance(0.9);
  devicesCheckIfNeeded();  // the clock restarted: no check yet
  EXPECT_EQ(b->removeDelaySec, 3);
  checkSeconds(2);
  EXPECT_EQ(router.findDevice(5), b);
  checkSeconds(1);
  EXPECT_EQ(router.findDevice(5), nullptr);
}

TEST_F(RouterLivenessTest, DuplicateTimeoutCountsDown) {
  Device* b = add(5);
  b->duplicatedAddressTimeout = 2;
  restartDevicesCheckTime();
  checkSeconds(1);
  EXPECT_EQ(b->duplicatedAddressTimeout, 1);
  // Three seconds have passed for a timeout of 2, so this also shows that the countdown stops at
  // 0.
  checkSeconds(2);
  EXPECT_EQ(b->duplicatedAddressTimeout, 0);
}

TEST_F(RouterLivenessTest, ResiliencyTimeoutRemovesFromUse) {
  saveable_data_cflash.mode_saveable.mode_b9 |= 0x40;
  // The limit must be exceeded: with 4 here the beacon is still active after 4 s and lost after 5
  // s. The sleeping device is left as it is.
  saveable_data_cflash.mode_saveable.mode_b14 = 4;
  Device* b = add(5);
  Device* sleeper = add(6, kBeacon, amSleeping);
  restartDevicesCheckTime();
  checkSeconds(4);
  EXPECT_EQ(b->activity_mode, amActiveVisible);
  checkSeconds(1);
  EXPECT_EQ(b->activity_mode, amActiveLost);
  EXPECT_EQ(sleeper->activity_mode, amSleeping);
  EXPECT_TRUE(router.resiliency_mode_active());
}

}  // namespace
