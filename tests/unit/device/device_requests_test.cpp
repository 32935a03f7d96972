/*
 * Exercises the request queue kept inside a Device: a flag bit for each request id, plus a small
 * mode for the lower ids. The first tests call the bit functions on standalone records and check
 * the stored words directly. The fixture tests then go through the planning functions, which look
 * at the device's kind, its activity and the system mode before they set a flag. Planning can also
 * reach the router, as a schedule request for a beacon unfreezes the map for a time.
 */
#include <gtest/gtest.h>

#include "Device/device.h"
#include "Device/device_requests.h"
#include "router_fixture.h"

namespace {

// The id splits into a word and a bit: 49 is word 49 / 32 = 1, bit 49 % 32 = 17. Modes are stored
// up to id 49; from 50 on the flag is still set but the mode reads back as 0.
TEST(DeviceRequestFlagsTest, BitsAndModesTable) {
  struct Case {
    uint8_t id;
    uint8_t mode;
    uint8_t word;
    uint32_t bit;
    uint8_t storedMode;
  } cases[] = {
      {0, 1, 0, 1u << 0, 1},   {11, 3, 0, 1u << 11, 3}, {31, 2, 0, 1u << 31, 2}, {32, 1, 1, 1u << 0, 1},
      {49, 3, 1, 1u << 17, 3}, {50, 3, 1, 1u << 18, 0}, {55, 2, 1, 1u << 23, 0}, {63, 1, 1, 1u << 31, 0},
  };
  for (const auto& c : cases) {
    Device d;
    ASSERT_TRUE(setDeviceRequestFlag(&d, c.id, c.mode)) << int(c.id);
    EXPECT_EQ(d.device_com.rac_flags[c.word], c.bit) << int(c.id);
    // 1 - word picks the other of the two words, which must stay untouched.
    EXPECT_EQ(d.device_com.rac_flags[1 - c.word], 0u) << int(c.id);
    EXPECT_TRUE(getDeviceRequestFlag(&d, c.id));
    EXPECT_EQ(getDeviceRequestMode(&d, c.id), c.storedMode) << int(c.id);
    EXPECT_TRUE(isWaitingDeviceRequest(&d));
  }
}

TEST(DeviceRequestFlagsTest, ModeReplacedAndKeptOnClear) {
  Device d;
  setDeviceRequestFlag(&d, 13, 3);
  setDeviceRequestFlag(&d, 14, 1);
  setDeviceRequestFlag(&d, 13, 2);
  EXPECT_EQ(getDeviceRequestMode(&d, 13), 2);
  EXPECT_EQ(getDeviceRequestMode(&d, 14), 1);  // neighbour in the same byte kept
  // Modes are packed four to a byte, two bits each: 13 / 4 gives byte 3, and 2 << 2 plus 1 << 4
  // makes 0x18. The old mode has to be cleared first, since 2 ORed onto the earlier 3 would still
  // read 3.
  EXPECT_EQ(d.device_com.exchange_rq_modes[3], 0x18);  // id 13 at bits 2-3, id 14 at bits 4-5
  // Clearing drops the flag and leaves the mode behind, so a mode says nothing about whether a
  // request is pending; test the flag for that.
  clearDeviceRequestFlag(&d, 13);
  EXPECT_FALSE(getDeviceRequestFlag(&d, 13));
  EXPECT_EQ(getDeviceRequestMode(&d, 13), 2);
  clearDeviceRequestFlag(&d, 14);
  EXPECT_FALSE(isWaitingDeviceRequest(&d));
}

TEST(DeviceRequestFlagsTest, OutOfRangeAndNull) {
  Device d;
  // 64 is the first id beyond the two 32-bit words. The calls must reject it without writing past
  // them, and must accept a null device.
  EXPECT_FALSE(setDeviceRequestFlag(&d, 64, 1));
  EXPECT_FALSE(setDeviceRequestFlag(nullptr, 5, 1));
  EXPECT_FALSE(getDeviceRequestFlag(nullptr, 5));
  EXPECT_FALSE(getDeviceRequestFlag(&d, 200));
  EXPECT_EQ(getDeviceRequestMode(nullptr, 5), 0);
  clearDeviceRequestFlag(nullptr, 5);
  clearDeviceRequestFlag(&d, 64);
  EXPECT_FALSE(isWaitingDeviceRequest(&d));
  EXPECT_FALSE(isWaitingDeviceRequest(nullptr));
  EXPECT_FALSE(activeVisibleDevice(nullptr));
}

using DevicePlanTest = RouterFixture;

TEST_F(DevicePlanTest, ScheduleRequestByKind) {
  Device* beacon = add(10, 22);
  Device* nimbet = add(11, 23);
  Device* robot = add(12, 10);
  Device* lost = add(13, 22, amActiveLost);
  // Puts the end of any unfreeze in the past, so the unfrozen state checked below has to come from
  // the beacon's request.
  router.unfreezeEndTimeSec = 0;
  EXPECT_EQ(devicePlanScheduleRequest(beacon), 1);
  EXPECT_TRUE(router.isTmpUnfrozen());
  // The result tells the cases apart: 1 for a beacon, 0 for a mobile beacon, and 2 when nothing
  // was planned, as for a robot, a lost device or null.
  EXPECT_EQ(devicePlanScheduleRequest(nimbet), 0);
  EXPECT_EQ(devicePlanScheduleRequest(robot), 2);
  EXPECT_EQ(devicePlanScheduleRequest(lost), 2);
  EXPECT_EQ(devicePlanScheduleRequest(nullptr), 2);
  EXPECT_TRUE(getDeviceRequestFlag(beacon, DEV_RQ_SCHEDULE));
  EXPECT_EQ(getDeviceRequestMode(beacon, DEV_RQ_SCHEDULE), 3);
  EXPECT_TRUE(getDeviceRequestFlag(nimbet, DEV_RQ_SCHEDULE));
  EXPECT_FALSE(getDeviceRequestFlag(robot, DEV_RQ_SCHEDULE));
  EXPECT_FALSE(getDeviceRequestFlag(lost, DEV_RQ_SCHEDULE));
}

TEST_F(DevicePlanTest, NimbetRequestsOnlyInTheInverseSystem) {
  Device* nimbet = add(20, 23);
  // Outside the inverse system these four calls are silent no-ops; the same calls are repeated
  // below after the mode is switched.
  devicePlanSendOwlPosRequestForNimbet(nimbet);
  devicePlanSendSubmapSettingsForNimbet(nimbet);
  devicePlanSendZoneSettingsForNimbet(nimbet);
  devicePlanSendBroadcastOwlPosRequest(nimbet);
  EXPECT_FALSE(isWaitingDeviceRequest(nimbet));

  setInverse(true);
  devicePlanSendOwlPosRequestForNimbet(nimbet);
  devicePlanSendSubmapSettingsForNimbet(nimbet);
  devicePlanSendZoneSettingsForNimbet(nimbet);
  devicePlanSendBroadcastOwlPosRequest(nimbet);
  for (uint8_t id : {DEV_RQ_OWL_POS_FOR_NIMBET, DEV_RQ_SUBMAP_SETTINGS, DEV_RQ_ZONE_SETTINGS, DEV_RQ_BROADCAST_OWL_POS})
    EXPECT_TRUE(getDeviceRequestFlag(nimbet, id)) << int(id);

  deviceClearSendOwlPosRequestForNimbet(nimbet);
  deviceClearSendSubmapSettingsForNimbet(nimbet);
  deviceClearSendZoneSettingsForNimbet(nimbet);
  deviceClearSendZoneSettingsForNimbet(nullptr);
  // Each clear function drops its own request, so the broadcast one, which was not cleared, must
  // survive the other three.
  EXPECT_TRUE(getDeviceRequestFlag(nimbet, DEV_RQ_BROADCAST_OWL_POS));
  EXPECT_FALSE(getDeviceRequestFlag(nimbet, DEV_RQ_ZONE_SETTINGS));

  Device* beacon = add(21, 22);
  devicePlanSendOwlPosRequestForNimbet(beacon);  // not a mobile beacon
  EXPECT_FALSE(isWaitingDeviceRequest(beacon));
  devicePlanSendAddressedNimbetPosRequest(nimbet, false);
  EXPECT_TRUE(getDeviceRequestFlag(nimbet, DEV_RQ_NIMBET_POS));
  deviceClearSendNimbetPosRequestForNimbet(nimbet);
  EXPECT_FALSE(getDeviceRequestFlag(nimbet, DEV_RQ_NIMBET_POS));
}

TEST_F(DevicePlanTest, ClearRequestFlagsByAddress) {
  Device* d = add(30);
  setDeviceRequestFlag(d, 3, 0);
  // Ids 3 and 40 lie in different flag words, so the clear has to cover both. Address 99 below is
  // not on the list and must be ignored.
  setDeviceRequestFlag(d, 40, 0);
  deviceClearRequestFlags(30);
  deviceClearRequestFlags(99);
  EXPECT_FALSE(isWaitingDeviceRequest(d));
  deviceSetWaitingTRAnswer(d, true);
  EXPECT_TRUE(d->getDeviceFlag(DEV_FLAG_WAITING_TR_ANSWER));
}

}  // namespace
