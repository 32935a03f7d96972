// Map uploads to the mobile beacons of the inverse system: the broadcast rounds, the
// window of the mobiles' confirmations, the cursors of an upload to one mobile and the
// ulto-map chunks.
#include <gtest/gtest.h>

#include <vector>

#include "Device/device_requests.h"
#include "map/limiting_zones.h"
#include "map/send_zones.h"
#include "map/ulto_map.h"
#include "router/router_dev_com.h"
#include "router_ia_fixture.h"

namespace {

constexpr uint8_t kOwl = 5, kTarget = 30;
const std::vector<uint8_t> kMobiles = {10, 11, 12};

// Puts the global ulto-map buffer and the reply counter back after each test. The chunk test lends
// the global map a local vector, so without the restore the pointer would refer to freed memory.
class RouterUploadIaTest : public RouterIaTest {
 protected:
  void TearDown() override {
    ultoMap.ultoMapBuffer = savedBuffer_;
    ultoMap.ultoMapBufferSize = savedSize_;
    sendZones2Beacons.numBeaconsRepliesWait = 0;
    RouterIaTest::TearDown();
  }
  void threeMobiles() {
    for (uint8_t a : kMobiles) mobile(a);
  }
  bool raised(uint8_t address, uint8_t id) const { return getDeviceRequestFlag(router.findDevice(address), id); }

  // Initialised when the fixture is built, before a test body can replace the buffer.
  uint8_t* savedBuffer_ = ultoMap.ultoMapBuffer;
  uint32_t savedSize_ = ultoMap.ultoMapBufferSize;
};

TEST_F(RouterUploadIaTest, ABroadcastOwlPositionOpensTheMobilesWindowAndRaisesTheirRequest) {
  Device* o = owl(kOwl, 0);
  threeMobiles();
  ASSERT_EQ(getTimeOfNimbetShortReply(), 3610u) << "4 bytes at 500 kbit/s plus the gap";
  EXPECT_FALSE(nimbetsReadoutTimeNow());
  planInvNimbetsOwlPosReplies(o);
  EXPECT_NEAR(nimbetsReadoutTimeout() - clock_.now(), 0.01583, 1e-9) << "5 ms + 3 x 3610 us";
  EXPECT_EQ(getCurrentOwlPosAddress(), kOwl);
  for (uint8_t a : kMobiles) {
    EXPECT_TRUE(raised(a, DEV_RQ_OWL_POS_FOR_NIMBET)) << int(a);
    EXPECT_FALSE(owlPosCommandCarriedMobilePosition(a)) << "recorded as a stationary beacon's position";
  }
  EXPECT_FALSE(raised(kOwl, DEV_RQ_OWL_POS_FOR_NIMBET)) << "only mobiles confirm";
  // The window lasts 15.83 ms: at 15.8 ms it is still open, and at 15.9 ms it has closed.
  clock_.advance(0.0158);
  EXPECT_TRUE(nimbetsReadoutTimeNow());
  clock_.advance(0.0001);
  EXPECT_FALSE(nimbetsReadoutTimeNow());
}

TEST_F(RouterUploadIaTest, NoDeviceRequestGoesOutWhileTheWindowIsOpen) {
  Device* o = owl(kOwl, 0);
  threeMobiles();
  planInvNimbetsOwlPosReplies(o);
  uint8_t address = 0, id = 0;
  EXPECT_FALSE(getNextDeviceRequest(&address, &id));
  // 16 ms is just past the 15.83 ms window, so the raised requests may now go out one by one.
  clock_.advance(0.016);
  ASSERT_TRUE(getNextDeviceRequest(&address, &id)) << "the requests of the mobiles that did not confirm";
  EXPECT_EQ(id, DEV_RQ_OWL_POS_FOR_NIMBET);
}

TEST_F(RouterUploadIaTest, EachBroadcastRaisesItsRequestOnEveryMobile) {
  owl(kOwl, 0);
  sm(7);
  threeMobiles();
  struct Case {
    const char* name;
    // A plain function pointer: the lambdas capture nothing, so the first one looks the beacon up
    // by address.
    void (*broadcast)();
    uint8_t id;
  };
  const std::vector<Case> cases = {
      {"owl position", [] { planInvNimbetsOwlPosReplies(router.findDevice(kOwl)); }, DEV_RQ_OWL_POS_FOR_NIMBET},
      {"submap settings", [] { planInvNimbetsSubmapSettingsReplies(7); }, DEV_RQ_SUBMAP_SETTINGS},
      {"zones", [] { planInvNimbetsZoneSetingsReplies(); }, DEV_RQ_ZONE_SETTINGS},
  };
  for (const Case& c : cases) {
    // A stale count, which the zone broadcast must replace rather than add to; 9 + 3 would show as
    // 12.
    sendZones2Beacons.numBeaconsRepliesWait = 9;
    const double opened = clock_.now();
    c.broadcast();
    EXPECT_NEAR(nimbetsReadoutTimeout() - opened, 0.01583, 1e-9) << c.name;
    for (uint8_t a : kMobiles) {
      EXPECT_TRUE(raised(a, c.id)) << c.name << " " << int(a);
      clearDeviceRequestFlag(router.findDevice(a), c.id);
    }
    // Closes this window, so the next case opens one of its own.
    clock_.advance(1.0);
  }
  // Set by the second case and left alone by the zone broadcast after it.
  EXPECT_EQ(getCurrentSubmapSettingsId(), 7);
  EXPECT_EQ(sendZones2Beacons.numBeaconsRepliesWait, 3) << "counted again from zero, one per mobile";
}

TEST_F(RouterUploadIaTest, TheBroadcastRoundRaisesPositionsAndMarksActiveSubmaps) {
  owl(kOwl, 0);
  owl(6);  // in no submap: its position tracks nothing
  mobile(kTarget);
  sm(1).controlWord2 |= SM_CW2_DISABLED;
  // Stationary beacons in a submap and mobiles get different requests for their positions; the
  // submap call below marks submap 0 and passes over the disabled submap 1.
  planSendDevicesPosRequests();
  planSendSubmapsSettingsRequests();
  EXPECT_TRUE(raised(kOwl, DEV_RQ_BROADCAST_OWL_POS));
  EXPECT_FALSE(raised(6, DEV_RQ_BROADCAST_OWL_POS));
  EXPECT_TRUE(raised(kTarget, DEV_RQ_NIMBET_POS));
  EXPECT_FALSE(raised(kTarget, DEV_RQ_BROADCAST_OWL_POS));
  EXPECT_TRUE(sm(0).sendBroadcastSettingsNeeded_ia);
  EXPECT_FALSE(sm(1).sendBroadcastSettingsNeeded_ia);
}

TEST_F(RouterUploadIaTest, TheOwlCursorTakesTrackedBeaconsOnly) {
  owl(kOwl, 0);
  mobile(20);
  ASSERT_TRUE(sm(0).addDevice(20, true));  // in a trackable submap, not a beacon
  owl(6);                                  // a beacon in no submap
  owl(7, 0);
  Device* target = mobile(kTarget);
  std::vector<uint8_t> sent;
  // The first call starts the walk at the beginning of the list and each further call goes on from
  // the stored address. Device 20 is skipped as a mobile and 6 for having no submap, which leaves
  // 5 and 7.
  for (bool more = planSendFirstOwlPosRequestFor1Nimbet(target); more;
       more = planSendNextOwlPosRequestFor1Nimbet(target)) {
    EXPECT_TRUE(raised(kTarget, DEV_RQ_OWL_POS_FOR_NIMBET));
    // Cleared by hand as a confirmation would do, so the check on the next pass sees a newly
    // raised request.
    clearDeviceRequestFlag(target, DEV_RQ_OWL_POS_FOR_NIMBET);
    sent.push_back(getCurrentOwlPosAddress());
    // Ends the test if the cursor never reports the end of the list.
    ASSERT_LE(sent.size(), 4u);
  }
  EXPECT_EQ(sent, (std::vector<uint8_t>{kOwl, 7}));
  EXPECT_FALSE(raised(kTarget, DEV_RQ_OWL_POS_FOR_NIMBET)) << "nothing left: nothing raised";
  EXPECT_TRUE(planSendFirstOwlPosRequestFor1Nimbet(target)) << "the first restarts the walk";
  EXPECT_EQ(getCurrentOwlPosAddress(), kOwl);
}

TEST_F(RouterUploadIaTest, TheSubmapCursorTakesActiveSubmapsOnly) {
  sm(0);
  // The sleeping submap is left out, so the walk goes from 0 straight to 2.
  sm(1).controlWord2 |= SM_CW2_SLEEPING;
  sm(2);
  Device* target = mobile(kTarget);
  std::vector<uint8_t> sent;
  for (bool more = planSendFirstSubmapFor1Nimbet(target); more; more = planSendNextSubmapFor1Nimbet(target)) {
    EXPECT_TRUE(raised(kTarget, DEV_RQ_SUBMAP_SETTINGS));
    clearDeviceRequestFlag(target, DEV_RQ_SUBMAP_SETTINGS);
    sent.push_back(getCurrentSubmapSettingsId());
    ASSERT_LE(sent.size(), 3u);
  }
  EXPECT_EQ(sent, (std::vector<uint8_t>{0, 2}));
}

TEST_F(RouterUploadIaTest, AnUploadNeedsAnActiveVisibleMobile) {
  owl(kOwl, 0);
  sm(0);
  Device* beacon = owl(6, 0);
  Device* asleep = add(kTarget, kNimbet, amSleeping);
  // Each device lacks one condition: the beacon is awake but not mobile, and the other is of a
  // mobile type but asleep. All three uploads must refuse both.
  for (Device* d : {beacon, asleep}) {
    EXPECT_FALSE(planSendFirstOwlPosRequestFor1Nimbet(d)) << int(d->address);
    EXPECT_FALSE(planSendFirstSubmapFor1Nimbet(d)) << int(d->address);
    EXPECT_FALSE(planSendZonesRequestsFor1Nimbet(d)) << int(d->address);
    EXPECT_FALSE(isWaitingDeviceRequest(d)) << int(d->address);
  }
}

TEST_F(RouterUploadIaTest, TheZonesGoToOneMobileWithOneAwaitedReply) {
  Device* target = mobile(kTarget);
  // Left over from a broadcast, say: an upload to one mobile has to set the count to 1 and not
  // carry on from 4.
  sendZones2Beacons.numBeaconsRepliesWait = 4;
  ASSERT_TRUE(planSendZonesRequestsFor1Nimbet(target));
  EXPECT_TRUE(raised(kTarget, DEV_RQ_ZONE_SETTINGS));
  EXPECT_EQ(sendZones2Beacons.numBeaconsRepliesWait, 1);
}

TEST_F(RouterUploadIaTest, TheUltoMapGoesChunkByChunkUntilTheBufferEnds) {
  std::vector<uint8_t> buffer(100, 0x5A);
  ultoMap.ultoMapBuffer = buffer.data();
  ultoMap.ultoMapBufferSize = static_cast<uint32_t>(buffer.size());
  Device* target = mobile(kTarget);
  // Values of an earlier upload. The first chunk has to start again from offset 0 with no retries
  // counted.
  target->ultoMapTxOffset = 77;
  target->ultoMapTxRepeat = 6;
  ASSERT_TRUE(planSendFirstUltoMapFor1Nimbet(target));
  EXPECT_EQ(target->ultoMapTxOffset, 0u);
  EXPECT_EQ(target->ultoMapTxRepeat, 0);
  EXPECT_EQ(router.nimbetUltoMapUploading, kTarget);
  EXPECT_TRUE(raised(kTarget, DEV_RQ_ULTO_MAP_PART));
  EXPECT_EQ(getDeviceRequestMode(target, DEV_RQ_ULTO_MAP_PART), DEV_RQ_MODE_INTERNAL);

  // A confirmed chunk moved the offset on: the next one is planned, retries afresh.
  clearDeviceRequestFlag(target, DEV_RQ_ULTO_MAP_PART);
  // The planning call does not move the offset itself. 46 is below the buffer size of 100, so
  // another chunk is due, and its retry count starts from 0.
  target->ultoMapTxOffset = 46;
  target->ultoMapTxRepeat = 3;
  EXPECT_TRUE(planSendNextUltoMapFor1Nimbet(target));
  EXPECT_TRUE(raised(kTarget, DEV_RQ_ULTO_MAP_PART));
  EXPECT_EQ(target->ultoMapTxRepeat, 0);

  // Offset 100 equals the buffer size, so no bytes are left. The request raised for the previous
  // chunk is still set here, and the call has to clear it as well as return false.
  target->ultoMapTxOffset = 100;
  EXPECT_FALSE(planSendNextUltoMapFor1Nimbet(target));
  EXPECT_FALSE(raised(kTarget, DEV_RQ_ULTO_MAP_PART)) << "the end clears the request";
}

}  // namespace
