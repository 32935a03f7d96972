/*
 * Covers three small modules: host time synchronisation, the key frame counter and the round that
 * sends beacon coordinates. Each keeps state between calls, so SetUp initialises all of them again
 * before every test.
 */
#include <gtest/gtest.h>

#include "main/localtime.h"
#include "router/key_frames.h"
#include "router/router_output.h"
#include "router/time_sync.h"
#include "support/fake_clock.h"

namespace {

class RouterModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    localtime_init();  // work-time stamps from this fake clock's start
    time_sync_init();
    key_frames_init();
    router_output_init();
  }
  // Constructed before SetUp runs, so localtime_init takes 100.0 s as zero. Advancing by 2.0 s
  // then gives the stamp 2000 ms.
  FakeClock clock_{100.0};
};

TEST_F(RouterModulesTest, GlobalTimeFromTheHostSync) {
  EXPECT_EQ(getSystemTimeGlobal(5000), 5000u);  // not synchronised: the local stamp
  clock_.advance(2.0);
  time_sync_update(1700000000000ull);
  const TimestampSyncExt ext = get_time_sync_ext();
  EXPECT_EQ(ext.unixTime_ms, 1700000000000ull);
  EXPECT_EQ(ext.timestamp_ms, 2000u);
  clock_.advance(0.5);
  EXPECT_EQ(get_time_sync_ext().cur_timestamp_ms, 2500u);
  // The offset from the sync stamp is added to the host time: 5000 - 2000 = 3000 ms. For 1500 it
  // is -500 ms, so the difference has to work in both directions.
  EXPECT_EQ(getSystemTimeGlobal(5000), 1700000003000ull);
  EXPECT_EQ(getSystemTimeGlobal(1500), 1699999999500ull);  // a stamp from before the sync
  time_sync_init();
  EXPECT_EQ(getSystemTimeGlobal(5000), 5000u);
}

TEST_F(RouterModulesTest, EveryTenthTimeResetIsAKeyFrame) {
  for (int round = 0; round < 2; ++round) {
    for (int i = 1; i < 10; ++i) EXPECT_FALSE(keyFrameSendNeeded()) << i;
    EXPECT_TRUE(keyFrameSendNeeded());
  }
  // Four calls leave the count partway. If forcing did not restart it, the next key frame would
  // come on the fifth call of the loop below.
  for (int i = 0; i < 4; ++i) keyFrameSendNeeded();
  keyFrameForce();
  EXPECT_TRUE(keyFrameSendNeeded());  // at once, and the count starts again
  for (int i = 1; i < 10; ++i) EXPECT_FALSE(keyFrameSendNeeded()) << i;
  EXPECT_TRUE(keyFrameSendNeeded());
}

TEST_F(RouterModulesTest, BeaconCoordinatesRound) {
  EXPECT_EQ(router_output_beacon_coord_send_index(), 0);
  router_output_beacons_coord_send_prepare_nia();
  EXPECT_EQ(router_output_beacon_coord_send_index(), 1);
  // The argument is the index just handled, so 4 moves the round to 5. Passing true ends the
  // round, and index 0 means that none is running.
  router_output_beacons_coord_send_prepare_next_nia(4, false);
  router_output_beacons_coord_send_prepare_nia();  // a running round is kept
  EXPECT_EQ(router_output_beacon_coord_send_index(), 5);
  router_output_beacons_coord_send_prepare_next_nia(5, true);
  EXPECT_EQ(router_output_beacon_coord_send_index(), 0);
  router_output_beacons_coord_send_prepare_next_nia(255, false);  // no wrap to index 0
  EXPECT_EQ(router_output_beacon_coord_send_index(), 0);
}

}  // namespace
