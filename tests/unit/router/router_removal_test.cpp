/*
 * Checks how the router lets go of devices and who owns a record afterwards. Removal from the net
 * unlists a device; a stationary beacon's record is then kept in a second list, at most one per
 * address, from which it can be restored with its submaps, while a mobile's record is deleted.
 * Removal from use merely marks an awake device as lost. The tests also follow what must change
 * along with a removal: ranges to the device, the transmitter marker, the pending confirmation and
 * the bit mask of disabled addresses.
 */
#include <gtest/gtest.h>

#include "router/router.h"
#include "router_core_fixture.h"

namespace {

using RouterRemovalTest = RouterCoreTest;

TEST_F(RouterRemovalTest, RemovingAStationaryBeaconKeepsItWithItsSubmaps) {
  Device* b = beaconIn(5, 0);
  Device* other = add(6);
  // Gives the other beacon a range to 5, so that its disappearance after the removal can be seen.
  ASSERT_TRUE(other->addRange(5, 1200));
  ASSERT_NE(other->rangesContainer.find(5), nullptr);
  router.removeDevice(5, removeFromNet);
  EXPECT_EQ(router.findDevice(5), nullptr);
  EXPECT_EQ(router.devicesRemovedList.getByAdr(5), b);
  EXPECT_EQ(b->deviceSubmaps[0], 0);  // kept for a later return
  EXPECT_EQ(sm(0).findDevice(5), nullptr);
  EXPECT_EQ(other->rangesContainer.find(5), nullptr);  // the range to it is gone
  // The removal schedules a map save one second ahead rather than saving at once.
  EXPECT_DOUBLE_EQ(router.saveMapDelayedTimeSec, clock_.now() + 1.0);
}

TEST_F(RouterRemovalTest, ASecondObjectOfARemovedAddressIsDeletedAndAMobileIsNeverKept) {
  Device* first = add(5);
  router.removeDevice(5, removeFromNet);
  // The address is free again, so this creates a second object while the first one waits in the
  // removed list. Its removal must keep the first, or the list would hold two records for address
  // 5.
  add(5);
  router.removeDevice(5, removeFromNet);
  ASSERT_EQ(router.devicesRemovedList.getCount(), 1);
  EXPECT_EQ(router.devicesRemovedList.getByIndex(0), first);
  addMobile(7);
  router.removeDevice(7, removeFromNet);
  EXPECT_EQ(router.devicesRemovedList.getCount(), 1);
  EXPECT_EQ(router.findDevice(7), nullptr);
}

TEST_F(RouterRemovalTest, RemovalFromUseMarksLostAndASleepingDeviceLeavesTheNet) {
  Device* b = add(5);
  router.removeDevice(5, removeFromUse);
  EXPECT_EQ(router.findDevice(5), b);
  EXPECT_EQ(b->activity_mode, amActiveLost);
  // Repeating the removal changes nothing more: the lost device stays listed.
  router.removeDevice(5, removeFromUse);
  EXPECT_EQ(b->activity_mode, amActiveLost);
  add(6, kBeacon, amSleeping);
  router.removeDevice(6, removeFromUse);
  EXPECT_EQ(router.findDevice(6), nullptr);
  // Address 0, unknown addresses: nothing.
  router.removeDevice(0, removeFromNet);
  router.removeDevice(99, removeFromNet);
  // The modem's own record and beacon 5 remain.
  EXPECT_EQ(router.getDevicesCount(), 2);
}

TEST_F(RouterRemovalTest, RemovingTheMarkedTransmitterMovesTheMarker) {
  beaconIn(5, 0);
  beaconIn(6, 0);
  router.nextUSTransmitterAddress = 5;
  // Both beacons are in an unfrozen submap and may transmit, so the marker passes from 5 to 6
  // instead of naming an unlisted address.
  router.removeDevice(5, removeFromNet);
  EXPECT_EQ(router.nextUSTransmitterAddress, 6);
}

TEST_F(RouterRemovalTest, DeletingADeviceClearsEveryRouterPointerToIt) {
  Device* b = add(5);
  router.removeDevice(5, removeFromNet);
  router.delayedConfirmDevice = b;
  // Frees the record, so both the removed list and the pending confirmation must drop their
  // pointers to it.
  router.deleteDevice(b);
  EXPECT_EQ(router.devicesRemovedList.getCount(), 0);
  EXPECT_EQ(router.delayedConfirmDevice, nullptr);
  // Removal from the net leaves no confirmation pending for an unlisted record.
  Device* c = add(6);
  router.delayedConfirmDevice = c;
  router.removeDevice(6, removeFromNet);
  EXPECT_EQ(router.delayedConfirmDevice, nullptr);
}

TEST_F(RouterRemovalTest, AddressTwoHundredFiftyFiveIsRefused) {
  // 255 is the mark for "none" in submap slots and in the transmitter marker, so it cannot be a
  // device's address.
  EXPECT_EQ(router.addDevice(255, amActiveVisible, nullptr), nullptr);
  EXPECT_EQ(router.getDevicesCount(), 1);
}

TEST_F(RouterRemovalTest, RestoreThenRemoveAgainKeepsOneRecord) {
  Device* kept = beaconIn(5, 0);
  router.removeDevice(5, removeFromNet);
  Device* announced = add(5);
  // The kept record takes the listed place of the newly announced one, which then belongs to the
  // caller and is deleted here. Because the kept record has left the removed list, removing it
  // again stores it once, and a second restore is refused.
  ASSERT_TRUE(router.replaceDeviceToRestored(announced, kept));
  router.deleteDevice(announced);
  EXPECT_EQ(router.findDevice(5), kept);
  router.removeDevice(5, removeFromNet);
  ASSERT_EQ(router.devicesRemovedList.getCount(), 1);
  EXPECT_EQ(router.devicesRemovedList.getByIndex(0), kept);
  EXPECT_FALSE(router.replaceDeviceToRestored(kept, kept));  // kept is no longer listed
}

TEST_F(RouterRemovalTest, RemoveAllLeavesTheModemAndDisablesEveryAddress) {
  add(5);
  addMobile(6);
  add(7);
  // Enabled beforehand, so that the sweep has a bit to set back.
  set_device_enabled_flag(5);
  router.removeAllDevices();
  EXPECT_EQ(router.getDevicesCount(), 1);
  // Beacons 5 and 7 are kept; mobile 6 is not.
  EXPECT_EQ(router.devicesRemovedList.getCount(), 2);
  for (uint32_t w : router.devDisabledMask) EXPECT_EQ(w, 0xFFFFFFFFu);
  EXPECT_TRUE(get_device_enabled_flag(0));
}

TEST_F(RouterRemovalTest, RemoveAllStopsWhenAPassRemovesNothing) {
  // A record under the modem's address in slot 1 can never be removed.
  add(5);
  Device* stuck = new Device(1);
  stuck->address = 0;
  Device* slot = router.getDevice(1);
  // Swaps the odd record into slot 1. The replaced device is no longer owned by the list and has
  // to be deleted by hand.
  ASSERT_TRUE(router.devicesList.replaceAt(1, stuck));
  delete slot;
  router.removeAllDevices();
  EXPECT_EQ(router.getDevicesCount(), 2);
  // Cuts the list back to the modem before the record is freed, so no listed pointer refers to
  // deleted memory.
  router.devicesList.allocate(1);
  delete stuck;
}

TEST_F(RouterRemovalTest, NotAcceptableDevicesLeaveWhenABatteryTestStarts) {
  add(5);
  Device* inside = add(210);
  add(230);
  router.setTestMode(0x80 | (2 << 2));  // group 2, block 0: addresses 201 to 225
  // Setting the test mode does not remove anyone by itself here; this call drops 5 and 230, which
  // lie outside 201 to 225.
  router.removeNotAcceptableDevices();
  EXPECT_EQ(router.findDevice(5), nullptr);
  EXPECT_EQ(router.findDevice(230), nullptr);
  EXPECT_EQ(router.findDevice(210), inside);
  router.setTestMode(0);
}

TEST_F(RouterRemovalTest, RemovedSubmapIsForgottenByRemovedRecordsOnly) {
  Device* gone = beaconIn(5, 0);
  router.removeDevice(5, removeFromNet);
  Device* listed = beaconIn(6, 0);
  // Replaces submap 0 by 255 in the kept records; beacon 6, still listed, keeps its slot.
  router.removeSubmapFromRemovedDevices(0, 255);
  EXPECT_EQ(gone->deviceSubmaps[0], 255);
  EXPECT_EQ(listed->deviceSubmaps[0], 0);
}

TEST_F(RouterRemovalTest, MaskWordsTravelLittleEndianAndIndexesAboveSevenDoNothing) {
  set_device_enabled_flag(37);
  // 165 is 128 + 37: it has the same bit position as 37 but lies in word 5, so a mix-up of words
  // would show.
  set_device_enabled_flag(165);
  uint8_t buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  get_device_enabled_mask(1, buf);
  // A set bit means disabled, so enabling 37 clears bit 5: 0xFF becomes 0xDF.
  EXPECT_EQ(buf[0], 0xDF);  // address 37: bit 5 of word 1
  EXPECT_EQ(buf[3], 0xFF);
  EXPECT_TRUE(get_device_enabled_flag(37));
  EXPECT_TRUE(get_device_enabled_flag(165));
  EXPECT_FALSE(get_device_enabled_flag(38));
  uint8_t untouched[4] = {1, 2, 3, 4};
  get_device_enabled_mask(8, untouched);
  EXPECT_EQ(untouched[0], 1);
  // The first byte is the lowest: 0x01 gives bit 0 and the final 0x80 gives bit 31.
  const uint8_t in[4] = {0x01, 0x00, 0x00, 0x80};
  set_device_enabled_mask(2, in);
  EXPECT_EQ(router.devDisabledMask[2], 0x80000001u);
  set_device_enabled_mask(9, in);  // nothing
  set_device_disabled_flag(37);
  EXPECT_FALSE(get_device_enabled_flag(37));
  EXPECT_TRUE(get_device_enabled_flag(0));  // the modem itself, always
}

}  // namespace
