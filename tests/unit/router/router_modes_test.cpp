/*
 * Checks the router's mode predicates, which combine control word flags, the submaps' frozen
 * state, saved mode bytes and the clock. Each test builds its state step by step, so a later
 * expectation depends on the lines before it and the order must be kept. Conditions are added one
 * at a time to show which combination switches a mode.
 */
#include <gtest/gtest.h>

#include "router/router.h"
#include "router_core_fixture.h"
#include "soft_functions/cflash.h"

namespace {

using RouterModesTest = RouterCoreTest;

TEST_F(RouterModesTest, FrozenCycleAndPowerSave) {
  EXPECT_FALSE(router.isFrozenCycleMode());  // the modem alone
  beaconIn(5, 0);
  EXPECT_TRUE(router.isFrozenCycleMode());
  EXPECT_FALSE(router.isPowerSaveMode());  // the map is not wholly frozen
  // The release lasts 500 ms, so advancing the clock by 0.6 s is enough for the frozen cycle to
  // return by itself.
  router.unfreezeForTimeMs(500);
  EXPECT_FALSE(router.isFrozenCycleMode());
  EXPECT_TRUE(router.isCycleFinished());
  clock_.advance(0.6);
  EXPECT_TRUE(router.isFrozenCycleMode());
  router.setControlWordFlag(RCW_MAP_FROZEN, true);
  // Power save needs both the control word flag and the submap's own frozen state.
  sm(0).setFrozen(true);
  EXPECT_TRUE(router.isPowerSaveMode());
  saveable_data_cflash.router_saveable.measurement_mode = 1;
  EXPECT_TRUE(router.isSkippedMeasurementCycle());
  // A measurement request in process overrides skipping, although measurement_mode is still 1.
  router.measurementRequestState = mrqRequestInProcess;
  EXPECT_FALSE(router.isSkippedMeasurementCycle());
  router.measurementRequestState = mrqNone;
}

TEST_F(RouterModesTest, BoostFreeSlotAndOutputMode) {
  router.setControlWord(RCW_MAP_FROZEN | RCW_UPDATE_RATE_BOOST);
  // The last wake is half a second old, which is too recent for the boost. Another 0.5 s makes it
  // one full second, and the boost starts.
  router.tinyWakeLastTimeSec = clock_.now() - 0.5;
  EXPECT_FALSE(router.isUpdateRateBoost());
  clock_.advance(0.5);
  EXPECT_TRUE(router.isUpdateRateBoost());
  EXPECT_TRUE(router.isFreeSlotDisabled());
  // A map upload in progress brings the free slot back even while the boost is active.
  router.nimbetMapUploading = 7;
  EXPECT_FALSE(router.isFreeSlotDisabled());
  router.nimbetMapUploading = 0;
  router.tinyWakeLastTimeSec = 0.0;

  router.setControlWord(RCW_OUTPUT_MODE_2);
  EXPECT_EQ(router.getCoordinatesOutputMode(), 0);  // one submap only
  // Asking for submap 1 adds a second submap, which output mode 2 needs. With a single submap the
  // getter returns 0 although the flag is set.
  sm(1);
  EXPECT_EQ(router.getCoordinatesOutputMode(), 2);
  router.setControlWord(RCW_OUTPUT_MODE_1);
  EXPECT_EQ(router.getCoordinatesOutputMode(), 1);

  router.setControlWord(RCW_MAP_FROZEN | RCW_ADDING_DEVICES_OFF);
  EXPECT_TRUE(router.isFrozenAddDevicesDisabled());
  // The flag alone has no effect: adding devices is disabled only together with the frozen map.
  router.setControlWord(RCW_ADDING_DEVICES_OFF);
  EXPECT_FALSE(router.isFrozenAddDevicesDisabled());
}

TEST_F(RouterModesTest, ResiliencyAndTotalEmission) {
  Device* b = add(5);
  EXPECT_FALSE(router.resiliency_mode_active());
  saveable_data_cflash.mode_saveable.mode_b9 |= 0x40;
  EXPECT_FALSE(router.resiliency_mode_active());  // nobody lost
  b->activity_mode = amActiveLost;
  EXPECT_TRUE(router.resiliency_mode_active());

  saveable_data_cflash.mode_saveable.mode_b12 |= 0x40;  // total emission setting
  EXPECT_FALSE(router.totalEmissionModeActive());        // non-inverse, multi-frequency off
  // In the non-inverse case the total emission setting also needs an active multi-frequency cycle:
  // its flag, the frozen map flag and a frozen submap. The lock set below overrides all of these.
  router.setControlWord(RCW_MULTI_FREQUENCY | RCW_MAP_FROZEN);
  sm(0).setFrozen(true);
  EXPECT_TRUE(router.is_MFNIA_Active());
  EXPECT_TRUE(router.totalEmissionModeActive());
  router.totalEmissionLocked = true;
  EXPECT_FALSE(router.totalEmissionModeActive());
}

TEST_F(RouterModesTest, FreezingWithActions) {
  setInverse(true);
  sm(2);
  router.setControlWordWithActions(RCW_MAP_FROZEN);
  EXPECT_DOUBLE_EQ(router.sendTimeResetTimingsTimeSec, clock_.now());
  EXPECT_DOUBLE_EQ(router.saveMapDelayedTimeSec, clock_.now() + 1.0);
  // Zeroed so that a second scheduled save would show. The next call changes only the mirror flag
  // while the map stays frozen.
  router.saveMapDelayedTimeSec = 0.0;
  router.setControlWordWithActions(RCW_MAP_FROZEN | RCW_MIRROR);  // no edge: no action
  EXPECT_DOUBLE_EQ(router.saveMapDelayedTimeSec, 0.0);
  EXPECT_TRUE(router.isMirrorMode());
  router.setControlWordWithActions(0);
  EXPECT_FALSE(router.isMapFrozenState());
  setInverse(false);
}

}  // namespace
