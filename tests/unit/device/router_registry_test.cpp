/*
 * Exercises the router's device registry: adding and finding devices, duplicate and refused
 * addresses, masks and control flags, timed locks, and the helpers that reach a device's submaps
 * and ranges by address. Apart from one local Router, the tests share the global router, which
 * starts each test with just the modem at address 0. Devices added here stay in its list until the
 * fixture's TearDown removes and deletes them, so a test must not delete them itself. Timed state
 * is checked by moving clock_ instead of waiting.
 */
#include <gtest/gtest.h>

#include "Device/device_by_address.h"
#include "router/router.h"
#include "router_fixture.h"

namespace {

using RouterRegistryTest = RouterFixture;

TEST_F(RouterRegistryTest, ConstructionLeavesOnlyTheModem) {
  // A local instance shows the constructor's own values, whatever earlier tests did to the global
  // router.
  Router fresh;
  ASSERT_EQ(fresh.getDevicesCount(), 1);
  EXPECT_EQ(fresh.getDevice(0)->address, 0);
  EXPECT_EQ(fresh.findDevice(0), fresh.getDevice(0));
  for (uint32_t w : fresh.devDisabledMask) EXPECT_EQ(w, 0xFFFFFFFFu);
  for (uint32_t w : fresh.devMobileUsefulMask) EXPECT_EQ(w, 0u);
  EXPECT_EQ(fresh.submapUpdMask[0], 1u);
  EXPECT_EQ(fresh.curUsTransmitterAddress, 255);
  EXPECT_EQ(fresh.nextUSTransmitterAddress, 255);
  EXPECT_EQ(fresh.submapUpdateRequested, 255);
  EXPECT_TRUE(fresh.unfrozenTrack);
  EXPECT_LT(fresh.owlsChecksum, 2000000000u);
  EXPECT_EQ(fresh.rssiCheckAddress, 0);
  EXPECT_FALSE(fresh.isTmpUnfrozen());
  EXPECT_EQ(router.getDevice(0)->address, 0);  // the global one too
}

TEST_F(RouterRegistryTest, AddFindAndCounts) {
  Device* b = add(5, 22);
  Device* n = add(6, 23);
  // A sleeping device counts as a nimbet but not as an active one, which is why the two counts
  // below differ.
  add(7, 23, amSleeping);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(router.isTmpUnfrozen());  // a new device unfreezes for 2 s
  clock_.advance(2.1);
  EXPECT_FALSE(router.isTmpUnfrozen());
  EXPECT_EQ(router.rssiCheckAddress, 5);  // the first new device
  // The modem is included here, so three added devices make four, yet it isn't counted among the
  // stationary beacons.
  EXPECT_EQ(router.getDevicesCount(), 4);
  EXPECT_EQ(router.findDevice(6), n);
  EXPECT_EQ(router.findDeviceId(6), 2);
  EXPECT_EQ(router.findDeviceId(99), 255);
  EXPECT_EQ(router.findDeviceId(255), 255);
  EXPECT_EQ(router.getDevice(9), nullptr);
  EXPECT_EQ(router.getNimbetsCount(), 2);
  EXPECT_EQ(router.getActiveNimbetsCount(), 1);
  EXPECT_EQ(router.getStationaryBeaconsCount(), 1);
  EXPECT_EQ(router.anyDeviceActiveLost(), nullptr);
  b->activity_mode = amActiveLost;
  EXPECT_EQ(router.anyDeviceActiveLost(), b);
  EXPECT_EQ(b->version.device_type, 22);
  EXPECT_EQ(b->map_data.posGlobal.posMm, Vector3int(0, 0, 0));

  Device* found = router.findOrAddDevice(40);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->activity_mode, amSleeping);
  // The type stays at 255 because only the fixture's add helper fills it in, after
  // router.addDevice has returned.
  EXPECT_EQ(found->version.device_type, 255);
  EXPECT_EQ(router.findOrAddDevice(40), found);
}

TEST_F(RouterRegistryTest, DuplicateAddressKeepsTheStoredDevice) {
  const uint8_t idA[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const uint8_t idB[12] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0, 0, 0, 0, 0, 0};
  Device* d = router.addDevice(8, amActiveVisible, idA);
  ASSERT_NE(d, nullptr);
  // The same address with the same id is the same device, so the stored one is returned and no
  // duplicate is reported.
  EXPECT_EQ(router.addDevice(8, amSleeping, idA), d);
  EXPECT_EQ(d->duplicatedAddressTimeout, 0);
  EXPECT_EQ(router.addDevice(8, amSleeping, idB), d);
  EXPECT_EQ(d->duplicatedAddressTimeout, 60);
  // The call with idB passed amSleeping, but the stored device keeps both its mode and its id.
  EXPECT_EQ(d->activity_mode, amActiveVisible);
  EXPECT_TRUE(d->checkUidIdentity(idA));
  EXPECT_EQ(router.lastDuplicatedAddress, 8);
  // The id kept is that of the newcomer, idB, not the stored one: element k starts at its byte 2k,
  // so elements 0, 1 and 2 show 0xA0, 0xA2 and 0xA4.
  EXPECT_EQ(router.listDuplicatedCPUID[0], 0xA0);
  EXPECT_EQ(router.listDuplicatedCPUID[1], 0xA2);
  EXPECT_EQ(router.listDuplicatedCPUID[2], 0xA4);
  EXPECT_EQ(router.getDevicesCount(), 2);
}

// Bit 0x80 turns the window on; without it every address is accepted. The window is 25 addresses
// wide and starts at 1 + 25 * (the value at bit 5) + 100 * (the value at bit 2). For 1 and 2 that
// is 1 + 25 + 200 = 226, so 226 to 250 pass. For 3 and 2 it is 276, past the last address, and
// nothing may pass; kept in 8 bits, the start would wrap to 20.
TEST_F(RouterRegistryTest, BatteryTestWindowOfAcceptableAddresses) {
  struct Case {
    uint8_t testModes;
    int first, last;  // -1: none
  } cases[] = {
      {0x00, 0, 255},
      {0x80 | (1 << 5) | (2 << 2), 226, 250},
      {0x80 | (3 << 5) | (2 << 2), -1, -1},  // the window would start at 276
      {0x80, 1, 25},
      {0x80 | (2 << 5) | (1 << 2), 151, 175},
  };
  for (const auto& c : cases) {
    router.testModes = c.testModes;
    // The counter is an int because a uint8_t could never exceed 255 and end the loop.
    for (int a = 0; a <= 255; ++a) {
      const bool expected = c.first >= 0 && a >= c.first && a <= c.last;
      ASSERT_EQ(router.isAcceptableAddress(static_cast<uint8_t>(a)), expected)
          << "modes " << int(c.testModes) << " address " << a;
    }
  }
  router.testModes = 0x80 | (1 << 5) | (2 << 2);
  EXPECT_EQ(router.addDevice(10, amActiveVisible, nullptr), nullptr);
  EXPECT_NE(router.addDevice(230, amActiveVisible, nullptr), nullptr);
  EXPECT_EQ(router.getBatteryTestMode(), 0);
  router.testModes |= 0x10;
  EXPECT_EQ(router.getBatteryTestMode(), 1);
  // Bit 0x10 counts only together with 0x80; alone it gives 255, as if no battery test were set.
  router.testModes = 0x10;
  EXPECT_EQ(router.getBatteryTestMode(), 255);
}

// The 256th device would have wrapped the 8-bit count and lost every device.
TEST_F(RouterRegistryTest, FullDeviceTableRefusesNewAddresses) {
  // With the modem at address 0 these 254 devices make 255, and 255 is the only address left to
  // try.
  for (int a = 1; a <= 254; ++a) ASSERT_NE(router.addDevice(static_cast<uint8_t>(a), amActiveVisible, nullptr), nullptr);
  ASSERT_EQ(router.getDevicesCount(), 255);
  testing::internal::CaptureStdout();
  EXPECT_EQ(router.addDevice(255, amActiveVisible, nullptr), nullptr);
  // Taking the output ends the capture, which would otherwise go on swallowing what later tests
  // print.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(router.getDevicesCount(), 255);
  EXPECT_EQ(router.getDevice(0)->address, 0);
  EXPECT_EQ(router.findDevice(254)->address, 254);
}

TEST_F(RouterRegistryTest, MasksAndControlWord) {
  router.setDeviceMobileUseful(37, true);
  // Each word holds 32 addresses: 37 = 1 * 32 + 5 is bit 5 of word 1, and 165 = 5 * 32 + 5 is bit
  // 5 of word 5. Sharing the bit number shows that the word is chosen correctly too.
  EXPECT_EQ(router.devMobileUsefulMask[1], 1u << 5);
  EXPECT_FALSE(router.deviceMobileUseful(165));
  router.setDeviceMobileUseful(165, true);
  EXPECT_EQ(router.devMobileUsefulMask[5], 1u << 5);
  router.setDeviceMobileUseful(37, false);
  EXPECT_TRUE(router.deviceMobileUseful(165));
  EXPECT_FALSE(router.deviceMobileUseful(37));
  router.setAllDevicesMobileUseful(true);
  EXPECT_EQ(router.devMobileUsefulMask[7], 0xFFFFFFFFu);

  router.setControlWord(RCW_MAP_FROZEN | RCW_SERVICE_AREAS_OFF | RCW_ADDING_DEVICES_OFF | RCW_MULTI_FREQUENCY);
  EXPECT_TRUE(router.isMapFrozenState());
  // The two OFF flags work in reverse: setting them makes the enabled query return false.
  EXPECT_FALSE(router.isServiceAreasEnabled());
  EXPECT_FALSE(router.isAddDevicesEnabled());
  EXPECT_TRUE(router.is_MFNIA_EnabledFunc());
  setInverse(true);
  // The inverse system option overrides the multi-frequency flag, which is still set in the
  // control word.
  EXPECT_FALSE(router.is_MFNIA_EnabledFunc());
  router.setControlWordFlag(RCW_MAP_FROZEN, false);
  EXPECT_FALSE(router.isMapFrozenState());
  EXPECT_FALSE(router.isHighResolutionMode());
  router.setWorkFlag(1, true);
  EXPECT_TRUE(router.getWorkFlag(1));
}

TEST_F(RouterRegistryTest, UnfreezeAndMeasurementLock) {
  router.unfreezeAfterDeviceRequest(500);
  EXPECT_TRUE(router.isDistanceMeasurementLock());
  clock_.advance(0.6);
  // Only the clock has moved since the lock was seen, so it lapses by time, without a call that
  // releases it.
  EXPECT_FALSE(router.isDistanceMeasurementLock());
  EXPECT_FALSE(router.distanceMeasurementLock);
  router.mapSaveDelayMs(3000);
  // The delay is given in milliseconds but stored as an absolute time in seconds on the router's
  // clock.
  EXPECT_DOUBLE_EQ(router.saveMapDelayedTimeSec, clock_.now() + 3.0);
  router.mapSaveDelay1Sec();  // a later call replaces the time
  EXPECT_DOUBLE_EQ(router.saveMapDelayedTimeSec, clock_.now() + 1.0);
  router.mapSaveDelayStop();
  EXPECT_EQ(router.saveMapDelayedTimeSec, 0.0);
}

TEST_F(RouterRegistryTest, SubmapIdsOfADevice) {
  add(12);
  uint8_t buf[4];
  getDeviceSubmaps(99, buf);
  for (uint8_t b : buf) EXPECT_EQ(b, 255);
  EXPECT_TRUE(addSubmapForDevice(12, 3));
  EXPECT_TRUE(addSubmapForDevice(12, 5));
  // Adding a listed id succeeds without using a slot, so 3, 5, 7 and 8 fill the four.
  EXPECT_TRUE(addSubmapForDevice(12, 3));  // already there
  EXPECT_TRUE(addSubmapForDevice(12, 7));
  EXPECT_TRUE(addSubmapForDevice(12, 8));
  EXPECT_FALSE(addSubmapForDevice(12, 9));  // all four slots taken
  EXPECT_FALSE(addSubmapForDevice(99, 1));
  removeSubmapFromDevice(12, 3);
  getDeviceSubmaps(12, buf);
  EXPECT_EQ(buf[0], 255);  // no compaction
  EXPECT_EQ(buf[1], 5);
  EXPECT_TRUE(addSubmapForDevice(12, 9));
  getDeviceSubmaps(12, buf);
  // The slots went from 3, 5, 7, 8 to 255, 5, 7, 8 on removal, and now hold 9, 5, 7, 8. 255 marks
  // a free slot.
  EXPECT_EQ(buf[0], 9);  // the first free slot is filled again
  EXPECT_TRUE(deviceIsInSubmap(12, 7));
  EXPECT_FALSE(deviceIsInSubmap(12, 3));
  EXPECT_FALSE(deviceIsInSubmap(12, 255));
  EXPECT_TRUE(deviceIsInAnySubmap(12));
  EXPECT_FALSE(deviceIsInAnySubmap(99));
  router.findDevice(12)->clearDeviceSubmaps();
  EXPECT_FALSE(deviceIsInAnySubmap(12));
}

TEST_F(RouterRegistryTest, RangesByAddress) {
  Device* a = add(12);
  add(13);
  a->addRange(13, 4000);
  a->rangesContainer.find(13)->flags |= RANGE_FLAG_NOT_USEFUL;
  EXPECT_EQ(deviceGet3dRange(12, 13, 0), 4000u);
  EXPECT_EQ(deviceGet3dRange(99, 13, 0), 0u);
  EXPECT_TRUE(deviceRangeUnuseful(12, 13));
  EXPECT_FALSE(deviceRangeUnuseful(99, 13));
  EXPECT_FALSE(deviceRemoveRangeCheck(99, 13));
  EXPECT_TRUE(deviceRemoveRangeCheck(12, 13));
  // A removed range reads as 0, just like one asked of an unlisted device, so callers can't tell
  // the two apart by this value.
  EXPECT_EQ(deviceGet3dRange(12, 13, 0), 0u);
}

}  // namespace
