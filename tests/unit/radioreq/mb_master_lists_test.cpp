// The list broadcasts and the tiny wake from the router's devices.
#include <string>

#include "main/localtime.h"
#include "router/address_mask.h"
#include "unit/radioreq/mb_master_fixture.h"

namespace {

class MbMasterListsTest : public MbMasterTest {};

// Address a sits in byte a / 8 at bit a % 8: 5 sets 0x20 in byte 0 and 9 sets 0x02 in byte 1.
std::vector<uint8_t> maskWith(std::initializer_list<uint8_t> addresses) {
  std::vector<uint8_t> mask(MB_ADDRESS_MASK_SIZE, 0);
  for (uint8_t a : addresses) mask[a / 8] |= static_cast<uint8_t>(1u << (a % 8));
  return mask;
}

TEST_F(MbMasterListsTest, TheDevicesListNamesActiveDevicesWithKnownVersions) {
  // Device 6 lacks known versions and 7 is marked as removed, so both stay out of the mask; 9 is
  // lost but still listed.
  add(5)->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  add(6);
  Device* removed = add(7);
  removed->setDeviceFlag(DEV_FLAG_VERSIONS_READ | DEV_FLAG_REMOVED_KEPT, true);
  add(9, 22, amActiveLost)->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  ASSERT_TRUE(mb_master_send_write_devices_list());
  const qxsim::SimRadioTx tx = onlyTx();
  EXPECT_EQ(tx.cmd, 11);
  EXPECT_EQ(tx.address, 0);
  EXPECT_EQ(tx.addressing, RTA_BROADCAST);
  const uint8_t frozen = router.getMap()->isAllFrozen() ? 1 : 0;
  // Function 16, register 0x3100 low byte first, the frozen flag, a zero and the mask's length of
  // 32; the mask follows and a zero byte ends the frame.
  std::vector<uint8_t> expected = {16, 0x00, 0x31, frozen, 0, 32};
  const std::vector<uint8_t> mask = maskWith({5, 9});
  expected.insert(expected.end(), mask.begin(), mask.end());
  expected.push_back(0);
  EXPECT_EQ(tx.data, expected);
  EXPECT_EQ(mb_master_processing_request_get(), MBR_DEVICES_LIST);
}

TEST_F(MbMasterListsTest, TheSleepingListGoesAsAWakingPacketAndUnfreezes) {
  add(5, 22, amSleeping);
  add(6);
  // Cleared first, so that the final check shows the lock was set by the send.
  router.distanceMeasurementLock = false;
  ASSERT_TRUE(mb_master_send_write_sleeping_devices_list());
  const qxsim::SimRadioTx tx = onlyTx();
  EXPECT_EQ(tx.cmd, 16);
  EXPECT_EQ(tx.address, 0);
  // Six header bytes, the 32-byte mask and one trailing byte.
  ASSERT_EQ(tx.data.size(), 39u);
  EXPECT_EQ(std::vector<uint8_t>(tx.data.begin(), tx.data.begin() + 6), hexBytes("10 01 31 00 00 20"));
  EXPECT_NE(tx.data[6 + 5 / 8] & (1u << 5), 0u) << "the sleeping device is listed";
  EXPECT_EQ(tx.data[6 + 6 / 8] & (1u << 6), 0u) << "the active device is not";
  EXPECT_EQ(mb_master_processing_request_get(), MBR_SLEEPING_LIST);
  EXPECT_DOUBLE_EQ(router.unfreezeEndTimeSec, getCurrentTimeSec() + 0.5);
  EXPECT_TRUE(router.distanceMeasurementLock);
}

// With 20 devices a call looks at no more than 7 of them; the round goes on from there.
TEST_F(MbMasterListsTest, TheTinyWakeLooksAtSevenDevicesPerCall) {
  // Nineteen devices join the modem, at addresses 31 to 49, which makes the list 20 long.
  for (uint8_t a = 1; a < 20; a++) add(static_cast<uint8_t>(30 + a));
  router.getDevice(12)->activity_mode = amActiveLost;
  const uint8_t lostAddress = router.getDevice(12)->address;
  router.tinyWakeLastTimeSec = 0;
  EXPECT_FALSE(mb_master_send_tiny_wake_if_needed());
  EXPECT_EQ(mb_master_tiny_wake_index(), 8);
  EXPECT_TRUE(sim.radioTx().empty());
  // The first call left the index at 8 with no lost device met. This one starts there, finds the
  // lost device at 12, sends its wake and leaves the index at 13.
  ASSERT_TRUE(mb_master_send_tiny_wake_if_needed());
  const qxsim::SimRadioTx tx = onlyTx();
  EXPECT_EQ(tx.cmd, 16);
  EXPECT_EQ(tx.address, 0);
  EXPECT_EQ(tx.data, (std::vector<uint8_t>{101, 1, lostAddress, 0}));
  EXPECT_EQ(mb_master_tiny_wake_index(), 13);
  EXPECT_DOUBLE_EQ(router.tinyWakeLastTimeSec, getCurrentTimeSec());
}

}  // namespace
