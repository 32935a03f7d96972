// Positioning a mobile beacon inside a frozen submap from one, two, three and four
// beacons: the cases, their trust, the merge and the choice between roots.
#include "positioning_fixture.h"

namespace {

// Frozen submaps get their members from submapAt(), so member i has address 10 + i; the tests then
// read devPosCases to see which beacon groups the last update used.
class PositioningCases : public PositioningTest {
 protected:
  // Positions the mobile at truth (ranges from its true place, full trust) and returns
  // whether the submap took a fix.
  bool locate(Submap& s, Device* mob, const Vector3int& truth, const std::vector<double>& err = {}) {
    // Rewrites both the ranges and the trust records for every member. A beacon without an entry
    // in err gets an error of 0.
    measureMobile(s, mob, truth, err);
    // An earlier fix leaves the state at ultrasound, so without this reset a second call on the
    // same mobile could return true although the update took no fix.
    mob->map_data.posGlobal.mapPosState = notReady;
    s.update(mob, MeasuredDistances);
    return mob->getMapPosState() == ultrasound;
  }
  const std::vector<Vector3int> square_ = {{0, 0, 3000}, {8000, 0, 3000}, {8000, 8000, 3000}, {0, 8000, 3000}};
};

// One range gives a distance but no direction, so the true place is not expected back. The offsets
// 3000, 4000 and 2000 mm give a 3D range of 5385 mm; taking out the 2000 mm height difference
// leaves about 5000 mm. That is laid along x from the beacon: x = 1000 + 5000 = 6000, while y
// stays at the beacon's 2000.
TEST_F(PositioningCases, OneBeaconPlacesTheMobileAlongTheXDirection) {
  Submap& s = submapAt({{1000, 2000, 3000}}, true);
  Device* mob = mobile({0, 0, 1000}, 1000);
  ASSERT_TRUE(locate(s, mob, {4000, 6000, 1000}));
  const int32_t r2d = static_cast<int32_t>(std::sqrt(3000.0 * 3000 + 4000.0 * 4000));
  EXPECT_NEAR(global(mob).x, 1000 + r2d, 1);
  EXPECT_EQ(global(mob).y, 2000);
  EXPECT_EQ(global(mob).z, 1000);
  EXPECT_EQ(devPosCases[0].address[0], 10);
  EXPECT_EQ(devPosCases[0].mask, 0);
}

TEST_F(PositioningCases, TiltedOneBeaconSubmapUsesTheSubmapHeight) {
  Submap& s = submapAt({{0, 0, 3000}}, true);
  s.defaultNimbetsHeightMm = 700;
  Device* mob = mobile({0, 0, 1000}, 1200);
  EXPECT_EQ(s.getDefaultNimbetHeightAbs(mob), 1200);
  // The two numbers are the cosine and sine of 22.5 degrees, a unit quaternion that tilts the
  // plane. From here the mobile's own 1200 mm gives way to the submap's 700 mm.
  s.plane.q = Quaternion(0.9238795f, 0.3826834f, 0.0f, 0.0f);
  EXPECT_EQ(s.getDefaultNimbetHeightAbs(mob), 700);
  EXPECT_EQ(s.getDeviceHeight(mob), 700);
}

TEST_F(PositioningCases, TwoBeaconsMeetAfterStretchingShortRanges) {
  Submap& s = submapAt({{0, 0, 0}, {4000, 0, 0}}, true);
  Device* mob = mobile({0, 0, 0}, 0);
  setRange(mob, s.getDevice(0), 1750);  // 0.5 m short of the 4 m spacing
  setRange(mob, s.getDevice(1), 1750);
  // setRange() writes no trust record, and a range without one yields no fix while
  // dontCheckTrustCoef is false. locate() is no use here because it would write ranges that fit a
  // real place.
  trust(mob, s.getDevice(0), 1750);
  trust(mob, s.getDevice(1), 1750);
  s.update(mob, MeasuredDistances);
  ASSERT_EQ(mob->getMapPosState(), ultrasound);
  EXPECT_NEAR(global(mob).x, 2000, 2);
  // The y tolerance is wide because near the touching point a tiny excess in range moves the
  // crossing far sideways: two ranges of 2001 mm already meet at y = sqrt(2001² - 2000²), about 63
  // mm.
  EXPECT_NEAR(global(mob).y, 0, 100);
  // 1.2 m short is beyond stretching.
  setRange(mob, s.getDevice(0), 1400);
  setRange(mob, s.getDevice(1), 1400);
  mob->map_data.posGlobal.mapPosState = notReady;
  s.update(mob, MeasuredDistances);
  EXPECT_EQ(mob->getMapPosState(), notReady);
}

TEST_F(PositioningCases, TwoBeaconsKeepTheServiceSideOfTheirLine) {
  // All heights are 0, so the 3D ranges are the horizontal ones. The mobile starts on the line
  // between the beacons, so its start favours neither side.
  Submap& s = submapAt({{0, 0, 0}, {4000, 0, 0}}, true);
  Device* mob = mobile({0, 0, 0}, 0);
  ASSERT_TRUE(locate(s, mob, {1500, -2500, 0}));
  EXPECT_NEAR(global(mob).x, 1500, 2);
  EXPECT_NEAR(global(mob).y, -2500, 2);
  // The mirror image is on the other side: the same point is reported.
  ASSERT_TRUE(locate(s, mob, {1500, 2500, 0}));
  // Points at y = 2500 and y = -2500 have identical ranges to both beacons, so the ranges cannot
  // tell them apart and the service side decides.
  EXPECT_NEAR(global(mob).y, -2500, 2);
  EXPECT_EQ(s.bilaterateToDeviceCase(0, mob, 0, 1, 0), BILAT_OK);
  // The submap has members 0 and 1 only, so index 7 names no member and the case is refused before
  // any geometry.
  EXPECT_EQ(s.bilaterateToDeviceCase(0, mob, 0, 7, 0), BILAT_NO_MEMBERS);
}

TEST_F(PositioningCases, TwoZeroHorizontalRangesFail) {
  Submap& s = submapAt({{0, 0, 3000}, {4000, 0, 3000}}, true);
  Device* mob = mobile({0, 0, 1000}, 1000);
  setRange(mob, s.getDevice(0), 1500);  // both shorter than the 2 m height difference
  setRange(mob, s.getDevice(1), 1500);
  // Calling the case directly shows the reason for the refusal; through update() only a missing
  // fix would be visible.
  EXPECT_EQ(s.bilaterateToDeviceCase(0, mob, 0, 1, 0), BILAT_NO_RANGES);
}

TEST_F(PositioningCases, ThreeBeaconsGiveOneCase) {
  Submap& s = submapAt({{0, 0, 3000}, {6000, 0, 3000}, {2000, 5000, 3000}}, true);
  Device* mob = mobile({2500, 2000, 1000}, 1000);
  // The marker value makes the zero check below meaningful: it proves that the update cleared the
  // unused cases, not that they happened to be zero before.
  for (posCase& c : devPosCases) c.x = c.y = 123.0f;
  ASSERT_TRUE(locate(s, mob, {2500, 2000, 1000}));
  EXPECT_EQ(devPosCases[0].mask, 16);
  EXPECT_FALSE(devPosCases[0].heightOk);
  for (uint8_t i = 1; i < SUBMAP_POS_CASES; i++) EXPECT_EQ(devPosCases[i].x, 0.0f);
  // The first two beacons share y: the fix still comes out.
  EXPECT_NEAR(global(mob).x, 2500, 2);
  EXPECT_NEAR(global(mob).y, 2000, 2);
  EXPECT_EQ(global(mob).z, 1000);
}

// Four beacons form four different triples, one per case. The true place differs from the mobile's
// start, so a position that was merely left unchanged would not pass.
TEST_F(PositioningCases, FourBeaconsGiveFourCases) {
  Submap& s = submapAt(square_, true);
  Device* mob = mobile({2500, 2000, 1000}, 1000);
  ASSERT_TRUE(locate(s, mob, {3000, 5000, 1000}));
  EXPECT_EQ(devPosCases[0].mask, 16);
  EXPECT_EQ(devPosCases[1].mask, 2);
  EXPECT_EQ(devPosCases[2].mask, 4);
  EXPECT_EQ(devPosCases[3].mask, 8);
  // Address 13 is the fourth member, which the single triple of a three-beacon submap cannot
  // contain.
  EXPECT_EQ(devPosCases[3].address[2], 13);
  EXPECT_NEAR(global(mob).x, 3000, 2);
  EXPECT_NEAR(global(mob).y, 5000, 2);
}

TEST_F(PositioningCases, UntrustedCasesStayOutOfTheMergeUnlessBest) {
  Submap& s = submapAt(square_, true);
  Device* mob = mobile({3000, 3000, 1000}, 1000);
  const Vector3int truth(3000, 3000, 1000);
  // Beacon 13 reads 400 mm long with a weak signal.
  auto measure = [&]() {
    measureMobile(s, mob, truth, {0, 0, 0, 400});
    // measureMobile() has just given every beacon full trust. The ranges stay, but the records are
    // written again so that beacon 13 gets 200 / 2000 = 0.1 of full quality.
    map().curDistancesToBeaconsInfo->clear();
    for (uint8_t i = 0; i < 4; i++) trust(mob, s.getDevice(i), mob->get3dRange(s.getDevice(i), 0), i == 3 ? 200 : 2000);
    // Each run starts 600 mm away from the truth in y. Without this the second run would start
    // from the first run's result and the two could not be compared.
    mob->map_data.posGlobal.posMm = Vector3int(3000, 3600, 1000);
    mob->map_data.posGlobal.mapPosState = notReady;
  };
  measure();
  s.update(mob, MeasuredDistances);
  // With the fixture's threshold of 0, the cases with the long range still take part in the merge
  // and pull the fix away.
  const Vector3int mixed = global(mob);
  saveable_data_cflash.router_saveable.minUsSignalQuality = 50;
  measure();
  s.update(mob, MeasuredDistances);
  EXPECT_NEAR(global(mob).x, 3000, 2);
  EXPECT_NEAR(global(mob).y, 3000, 2);
  // The first run has to be visibly off; otherwise the accurate second run would not show that the
  // threshold made the difference.
  EXPECT_GT(std::fabs(mixed.y - 3000.0) + std::fabs(mixed.x - 3000.0), 20.0);
  EXPECT_TRUE(s.getDevice(3)->getDeviceFlag(DEV_FLAG_NOT_TRUSTED));
  EXPECT_FALSE(s.getDevice(0)->getDeviceFlag(DEV_FLAG_NOT_TRUSTED));
}

TEST_F(PositioningCases, WithoutTrustRecordsOnlyTheUncheckedModePositions) {
  Submap& s = submapAt(square_, true);
  Device* mob = mobile({3000, 3000, 1000}, 1000);
  measureMobile(s, mob, {3000, 3000, 1000});
  // Only the trust records go; the ranges stay with the mobile. The second update therefore works
  // on the same ranges, and the switch alone turns the refusal into a fix.
  map().curDistancesToBeaconsInfo->clear();
  s.update(mob, MeasuredDistances);
  EXPECT_EQ(mob->getMapPosState(), notReady);
  dontCheckTrustCoef = true;
  s.update(mob, MeasuredDistances);
  EXPECT_EQ(mob->getMapPosState(), ultrasound);
  EXPECT_EQ(mob->map_data.posGlobal.trustPercents, 100);
}

// With all four beacons at 3000 mm, heights 1200 and 4800 lie 1800 mm below and above their plane
// and give the same ranges. The control word has to choose the root.
TEST_F(PositioningCases, ThreeDRootFollowsTheBeaconsSide) {
  Submap& s = submapAt(square_, true);
  s.controlWord |= SM_CW_MODE_3D;
  Device* mob = mobile({4000, 4000, 0}, 0);
  ASSERT_TRUE(locate(s, mob, {2500, 3500, 1200}));
  EXPECT_NEAR(global(mob).z, 1200, 3);
  EXPECT_TRUE(devPosCases[0].heightOk);
  s.controlWord |= SM_CW_BEACONS_DOWN;
  // The mobile still stands near 1200 mm from the first fix, so reaching 4800 shows that the flag
  // outweighs the previous height.
  ASSERT_TRUE(locate(s, mob, {2500, 3500, 4800}));
  EXPECT_NEAR(global(mob).z, 4800, 3);
  EXPECT_NEAR(global(mob).x, 2500, 3);
}

TEST_F(PositioningCases, TwoDCasesCarryThePredictedHeight) {
  Submap& s = submapAt(square_, true);
  s.controlWord |= SM_CW_MODE_3D;
  Device* mob = mobile({4000, 4000, 0}, 800);
  // This pass fills the cases with heights of their own, so the checks below fail if the 2D pass
  // leaves old values behind.
  ASSERT_TRUE(locate(s, mob, {2500, 3500, 1200}));  // 3D: every case has its own height
  s.controlWord &= static_cast<uint8_t>(~SM_CW_MODE_3D);
  // The 3D fix moved the mobile to about 1200 mm; the 2D pass must start from 800 again, the
  // height at which the next ranges are made.
  mob->map_data.posGlobal.posMm.z = 800;
  ASSERT_TRUE(locate(s, mob, {2500, 3500, 800}));
  for (uint8_t i = 0; i < 4; i++) {
    EXPECT_FALSE(devPosCases[i].heightOk);
    EXPECT_EQ(devPosCases[i].h, 800.0f);
  }
  EXPECT_EQ(global(mob).z, 800);
}

TEST_F(PositioningCases, LostBeaconsAndStationaryTransmittersAreNotPositioned) {
  Submap& s = submapAt({{0, 0, 3000}, {6000, 0, 3000}, {2000, 5000, 3000}}, true);
  Device* mob = mobile({2500, 2000, 1000}, 1000);
  ASSERT_TRUE(locate(s, mob, {2500, 2000, 1000}));
  s.getDevice(2)->activity_mode = amActiveLost;  // two beacons make no triple
  // The true place is unchanged, so only the lost beacon explains the missing fix. The two that
  // remain are not used as a pair, unlike in a submap that has just two members.
  EXPECT_FALSE(locate(s, mob, {2500, 2000, 1000}));
  EXPECT_EQ(s.countPositionedBeaconsWithRangeTo(mob), 2);
  const Vector3int before = global(s.getDevice(0));
  s.update(s.getDevice(0), MeasuredDistances);  // a frozen submap moves no beacon
  EXPECT_EQ(global(s.getDevice(0)), before);
}

}  // namespace
