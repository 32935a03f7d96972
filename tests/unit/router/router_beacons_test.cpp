/*
 * Checks which beacons the router marks for a mobile's next cycle while its position is lost,
 * searched for and found again, how the hand-over radius grows with time, and when two mobiles
 * close to each other lock emission. The selection tests clear the router's useful marks, run one
 * selection and read the marks back. The search state lives in the mobile's record and carries
 * over from call to call, so the order of calls within a test matters. The approach tests place
 * two mobiles and look at the emission lock after each check.
 */
#include <gtest/gtest.h>

#include "router/router.h"
#include "router/us_cycle.h"
#include "router_core_fixture.h"
#include "soft_functions/cflash.h"

namespace {

// Three submaps of four beacons (1: 11-14, 2: 21-24, 3: 31-34); 2 and 3 are nearby
// submaps of 1. Submap 3 stands around the mobile, 1 and 2 far away.
class RouterBeaconsTest : public RouterCoreTest {
 protected:
  // The mobile starts without a position: its last submap is 1 and its current one is 255, none.
  // Its stored place, x 2500, lies between the beacons of submap 3 (x 1000 to 4000), while those
  // of submaps 1 and 2 start at x 901000. This lets a scan by distance find submap 3 although the
  // search begins in submap 1.
  void SetUp() override {
    RouterCoreTest::SetUp();
    map().deleteAllSubmaps();
    for (uint8_t s = 1; s <= 3; ++s) {
      const int32_t far = s == 3 ? 0 : 900000;
      for (uint8_t k = 1; k <= 4; ++k) beaconIn(static_cast<uint8_t>(10 * s + k), s, far + 1000 * k, 1000);
    }
    ASSERT_TRUE(sm(1).addNearbySubmap(2, true));
    ASSERT_TRUE(sm(1).addNearbySubmap(3, true));
    mobile_ = addMobile(50);
    mobile_->lastSubmapId = 1;
    mobile_->currentSubmapId = 255;
    mobile_->lastUpdateTimeSec = clock_.now();
    mobile_->map_data.posGlobal.posMm = Vector3int(2500, 1000, 0);
    mobile_->setNoPosition();
  }

  // The beacons chosen by one call, lowest address first.
  std::vector<uint8_t> choose() {
    // The marks are cleared first so that the list shows what this one call chose, not what an
    // earlier call left behind.
    router.setAllDevicesMobileUseful(false);
    router.selectNextBeacons_nia(mobile_);
    std::vector<uint8_t> out;
    for (int a = 1; a < 255; ++a)
      if (router.deviceMobileUseful(static_cast<uint8_t>(a))) out.push_back(static_cast<uint8_t>(a));
    return out;
  }

  // Addresses come out in the order of the submaps given, while choose() sorts by address, so the
  // ids must be passed in rising order for the two lists to compare equal.
  static std::vector<uint8_t> beaconsOf(std::initializer_list<uint8_t> submaps) {
    std::vector<uint8_t> out;
    for (uint8_t s : submaps)
      for (uint8_t k = 1; k <= 4; ++k) out.push_back(static_cast<uint8_t>(10 * s + k));
    return out;
  }

  MobileDevice* mobile_ = nullptr;
};

// Each choose() stands for one cycle without a position. Three cycles stay with the last submap,
// the fourth tries the nearby ones, three more go back to submap 1, and the eighth scans the whole
// map. A step cannot be run alone, as the counters left by the steps before it decide its result.
TEST_F(RouterBeaconsTest, SearchWalksNoneNearbyAnywhereAndBack) {
  struct Step {
    std::vector<uint8_t> beacons;
    SubmapSearchMode mode;
  };
  const Step steps[] = {
      {beaconsOf({1}), ssmNone},     {beaconsOf({1}), ssmNone},    {beaconsOf({1}), ssmNone},
      {beaconsOf({2, 3}), ssmNearby},  // fourth cycle without a position: the nearby submaps
      {beaconsOf({1}), ssmNearby},   {beaconsOf({1}), ssmNearby},  {beaconsOf({1}), ssmNearby},
      {beaconsOf({3}), ssmAnywhere},  // the nearby list is used up: a scan finds the closest
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(++i);
    EXPECT_EQ(choose(), s.beacons);
    EXPECT_EQ(mobile_->submapSearchMode, s.mode);
  }
  // A position in submap 3: the search ends.
  mobile_->currentSubmapId = 3;
  // The current submap and a ready position are both set, as after a real fix. The next call must
  // then clear the counter, leave the search mode and take submap 3 as the place where a later
  // search starts.
  mobile_->map_data.posGlobal.mapPosState = ultrasound;
  EXPECT_EQ(choose(), beaconsOf({3}));
  EXPECT_EQ(mobile_->submapSearchMode, ssmNone);
  EXPECT_EQ(mobile_->map_data.noPosCounter, 0);
  EXPECT_EQ(mobile_->submapSearchId, 3);
}

TEST_F(RouterBeaconsTest, NearbySubmapsOutsideTheMobilesServiceAreSkipped) {
  saveable_data_cflash.mode_saveable.mode_b12 |= 0x20;  // submap islands
  const uint8_t noService[5] = {1, 0x08, 0, 0, 0};     // submap 3
  ASSERT_TRUE(mobile_->processNoServiceSubmaps(noService, sizeof noService));
  // Three lost cycles are already counted, so this call is the fourth, the one that turns to the
  // nearby submaps. Submap 3 is refused to the mobile (0x08 is bit 3), which leaves 2 of the pair
  // 2 and 3.
  mobile_->map_data.noPosCounter = 3;
  EXPECT_EQ(choose(), beaconsOf({2}));
  EXPECT_EQ(mobile_->submapSearchMode, ssmNearby);
}

// The last argument is the number of beacons already chosen and the result is the new number. A
// submap is taken whole or not at all: with 4 chosen, 4 more make 8 and fit, but with 5 the count
// stays 5 and not one beacon of submap 3 is marked. An unknown submap or id 255 also leaves the
// count as it was.
TEST_F(RouterBeaconsTest, HandoverSubmapIsAddedAndAFullSetRefusesMore) {
  mobile_->currentSubmapId = 1;
  mobile_->handoverSubmapId = 2;
  mobile_->map_data.posGlobal.mapPosState = ultrasound;
  EXPECT_EQ(choose(), beaconsOf({1, 2}));
  router.setAllDevicesMobileUseful(false);
  EXPECT_EQ(router.setNextSubmapBeacons_nia(mobile_, 3, 5), 5);  // 5 + 4 would be 9
  EXPECT_FALSE(router.deviceMobileUseful(31));
  EXPECT_EQ(router.setNextSubmapBeacons_nia(mobile_, 3, 4), 8);
  EXPECT_TRUE(router.deviceMobileUseful(31));
  EXPECT_EQ(router.setNextSubmapBeacons_nia(mobile_, 77, 2), 2);  // unknown submap
  EXPECT_EQ(router.setNextSubmapBeacons_nia(mobile_, 255, 2), 2);
}

TEST_F(RouterBeaconsTest, MaximumSignalHandoverUsesTheFirstDevicesSubmaps) {
  saveable_data_cflash.router_saveable.controlWord2 = 0x04;
  mobile_->lastSubmapId = 255;  // no nearby submaps to search: straight to a hand-over
  mobile_->map_data.noPosCounter = 3;
  mobile_->submapSearchFirstDevice = 0;
  EXPECT_EQ(choose(), std::vector<uint8_t>());  // no first device: nothing to go by
  EXPECT_EQ(mobile_->submapSearchMode, ssmAnywhere);
  // Device 32 belongs to submap 3, so the hand-over goes there and the search ends. The first
  // call, with device 0, chose nothing and stayed in ssmAnywhere, which lets this second call try
  // again.
  mobile_->submapSearchFirstDevice = 32;
  EXPECT_EQ(choose(), beaconsOf({3}));
  EXPECT_EQ(mobile_->submapSearchMode, ssmNone);
}

// With one submap left there is nothing to search: even with 10 lost cycles counted the mobile
// gets the beacons of submap 1, and its current submap changes from 255 to 1.
TEST_F(RouterBeaconsTest, OneSubmapMapTracksInIt) {
  map().deleteSubmap(2);
  map().deleteSubmap(3);
  mobile_->map_data.noPosCounter = 10;
  EXPECT_EQ(choose(), beaconsOf({1}));
  EXPECT_EQ(mobile_->currentSubmapId, 1);
  EXPECT_EQ(mobile_->submapSearchMode, ssmNone);
}

// The radius is speed times elapsed time times 1.4: 5000 mm/s * 2.5 s * 1.4 = 17500 mm. After 1e6
// s the product no longer fits 32 bits and stays at the largest value; an update time ahead of the
// clock gives 0 rather than a huge unsigned number.
TEST_F(RouterBeaconsTest, HandoverRadiusIsClampedNotWrapped) {
  mobile_->maxSpeed = 5000;
  mobile_->lastUpdateTimeSec = clock_.now() - 2.5;
  EXPECT_EQ(handoverRadiusMm(mobile_), 17500u);
  mobile_->lastUpdateTimeSec = clock_.now() - 1e6;  // 7e9 mm
  EXPECT_EQ(handoverRadiusMm(mobile_), 0xFFFFFFFFu);
  mobile_->lastUpdateTimeSec = clock_.now() + 5.0;
  EXPECT_EQ(handoverRadiusMm(mobile_), 0u);
}

class RouterApproachTest : public RouterCoreTest {
 protected:
  void SetUp() override {
    RouterCoreTest::SetUp();
    saveable_data_cflash.mode_saveable.mode_b12 |= 0x80;  // approach control
    a_ = addMobile(5);
    b_ = addMobile(6);
    place(a_, Vector3int(1000, 1000, 0));
    place(b_, Vector3int(4000, 5000, 1200));
  }
  // The measuring distance is set through a function of its own and not among the router fields
  // that the base class resets, so it is put back to 0 here.
  void TearDown() override {
    setCurrentMeasuringDistance(0);
    RouterCoreTest::TearDown();
  }
  static void place(Device* d, const Vector3int& p) {
    d->map_data.posGlobal.posMm = p;
    d->map_data.posGlobal.mapPosState = ultrasound;
  }
  MobileDevice* a_ = nullptr;
  MobileDevice* b_ = nullptr;
};

// The results fit modes 1 to 4 comparing dx, dy, the horizontal distance and the 3-D distance with
// the limit. The distance must be strictly below it: 5 m horizontally locks at limit 6 but not at
// 5. Modes 5 to 7 do not lock even at 250 m.
TEST_F(RouterApproachTest, ModesAndLimits) {
  // dx 3 m, dy 4 m, horizontal 5 m, 3-D 5.14 m.
  struct Case {
    uint8_t mode;
    uint32_t limit_m;
    bool locked;
  };
  const Case cases[] = {{1, 4, true},  {1, 3, false}, {2, 5, true},  {2, 4, false}, {3, 6, true},
                        {3, 5, false}, {4, 6, true},  {4, 5, false}, {5, 250, false}, {6, 250, false},
                        {7, 250, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " limit " << c.limit_m);
    // The mode sits in the top three bits of the byte, so mode 3 is stored as 0x60.
    a_->controlSettings12 = static_cast<uint8_t>(c.mode << 5);
    setCurrentMeasuringDistance(c.limit_m);
    // The lock starts at the opposite of the expected value, so the check has to write it in both
    // directions; a check that did nothing would fail each case.
    router.totalEmissionLocked = !c.locked;
    router.checkNimbetsApproaching();
    EXPECT_EQ(router.totalEmissionLocked, c.locked);
  }
}

// The pair first locks, then one condition at a time is broken and put right again before the
// next, so each released lock has a single cause.
TEST_F(RouterApproachTest, OnlyAwakeMobilesWithAPositionOnOneFrequencyCount) {
  a_->controlSettings12 = 1 << 5;
  setCurrentMeasuringDistance(10);
  router.checkNimbetsApproaching();
  ASSERT_TRUE(router.totalEmissionLocked);
  b_->setNoPosition();  // its stored place is stale
  router.checkNimbetsApproaching();
  EXPECT_FALSE(router.totalEmissionLocked);
  place(b_, Vector3int(4000, 5000, 0));
  b_->ultrasoundTxFreqId = 5;
  router.checkNimbetsApproaching();
  EXPECT_FALSE(router.totalEmissionLocked);
  b_->ultrasoundTxFreqId = a_->ultrasoundTxFreqId;
  b_->activity_mode = amSleeping;
  router.checkNimbetsApproaching();
  EXPECT_FALSE(router.totalEmissionLocked);
  b_->activity_mode = amActiveVisible;
  saveable_data_cflash.mode_saveable.mode_b12 &= 0x7F;  // the check is off
  // Both mobiles qualify again here, and the lock is set by hand to show that a check which is
  // switched off releases it rather than leaving it as it stands.
  router.totalEmissionLocked = true;
  router.checkNimbetsApproaching();
  EXPECT_FALSE(router.totalEmissionLocked);
}

}  // namespace
