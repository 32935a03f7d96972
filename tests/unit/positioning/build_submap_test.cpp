// Building a submap's beacon positions from the ranges between its members: the frame
// and handedness of the builders, range preprocessing, the minimum-range table, the
// start and fixed beacons, and the freeze and rebuild round trip.
#include "positioning_fixture.h"

namespace {

// Beacon i has address 10 + i. A build starts from its base beacon at the local origin and puts
// the next one on the x axis, so truths that begin with (0, 0) and (x, 0) can be compared
// coordinate by coordinate.
class BuildSubmap : public PositioningTest {
 protected:
  // An unfrozen submap of the given true geometry, members unplaced, with exact ranges.
  Submap& unbuilt(const std::vector<Vector3int>& truth) {
    std::vector<Vector3int> start;
    // Only the height is handed over: x and y have to come out of the ranges, z does not.
    for (const Vector3int& t : truth) start.emplace_back(0, 0, t.z);
    Submap& s = submapAt(start, false);
    rangesBetween(s, truth);
    return s;
  }
  static Vector3int local(Submap& s, uint8_t i) { return s.getSubmapDevice(i)->posMm; }
  // Largest error over the distances of all pairs. Distances do not change under a shift, a turn
  // or a mirror image, so tests that care about the side check y as well.
  static double pairErr(Submap& s, const std::vector<Vector3int>& truth) {
    double worst = 0.0;
    for (uint8_t i = 0; i < s.getDevicesCount(); i++)
      for (uint8_t j = static_cast<uint8_t>(i + 1); j < s.getDevicesCount(); j++)
        worst = std::fmax(worst, std::fabs(double(trueRange(local(s, i), local(s, j))) - trueRange(truth[i], truth[j])));
    return worst;
  }
  const std::vector<Vector3int> four_ = {{0, 0, 0}, {6000, 0, 0}, {5000, 5000, 0}, {-500, 4500, 0}};
};

TEST_F(BuildSubmap, ThreeBeaconsPutTheThirdOnTheMirroredSide) {
  const std::vector<Vector3int> truth = {{0, 0, 0}, {6000, 0, 0}, {2000, 5000, 0}};
  Submap& s = unbuilt(truth);
  s.mirrored = false;
  s.update(s.getDevice(0), SimulatedDistances);
  EXPECT_NEAR(local(s, 2).x, 2000, 2);
  // The circles of 5385 mm around beacon 10 and 6403 mm around beacon 11 meet at (2000, 5000) and
  // (2000, -5000); the ranges fit both, and mirrored picks one.
  EXPECT_NEAR(local(s, 2).y, -5000, 2);  // the circle intersection's own side
  s.mirrored = true;
  s.update(s.getDevice(0), SimulatedDistances);
  EXPECT_NEAR(local(s, 2).y, 5000, 2);
  EXPECT_NEAR(local(s, 1).x, 6000, 1);
  EXPECT_EQ(s.prevMapCase.first_trilat.adr_2, 12);
  EXPECT_TRUE(s.getDevice(2)->isPosCalculatedCurrentSubmap());
}

TEST_F(BuildSubmap, FourBeaconsHaveTheHandednessOfThree) {
  Submap& s = unbuilt(four_);
  s.update(s.getDevice(0), SimulatedDistances);
  EXPECT_LE(pairErr(s, four_), 2.0);
  const Vector3int third4 = local(s, 2);
  // A mirrored build would pass pairErr, so the sign of y is checked on its own and becomes the
  // reference for the builds that follow.
  EXPECT_GT(third4.y, 0);
  // One beacon asleep: the three-beacon build keeps the same side.
  s.getDevice(3)->activity_mode = amSleeping;
  s.update(s.getDevice(0), SimulatedDistances);
  EXPECT_EQ(s.getBeaconsNumMode(), BNM_3);
  EXPECT_NEAR(local(s, 2).x, third4.x, 2);
  EXPECT_NEAR(local(s, 2).y, third4.y, 2);
  s.getDevice(3)->activity_mode = amActiveVisible;
  s.update(s.getDevice(0), SimulatedDistances);
  EXPECT_NEAR(local(s, 2).y, third4.y, 2);
  EXPECT_NEAR(local(s, 3).x, -500, 2);
  EXPECT_NEAR(local(s, 3).y, 4500, 2);
}

// Seen from the base, the other three may lie on the same side of the second beacon's
// direction, straddle it, or surround the base (the three angles then add up to a full
// turn); every case must come out with the true pairwise distances.
TEST_F(BuildSubmap, FourBeaconsAroundTheBase) {
  const std::vector<std::vector<Vector3int>> layouts = {
      {{0, 0, 0}, {5000, 0, 0}, {3000, 4000, 0}, {3000, -4000, 0}},     // across the axis
      {{0, 0, 0}, {5000, 0, 0}, {0, 5000, 0}, {3000, 3000, 0}},         // between
      {{0, 0, 0}, {5000, 0, 0}, {3000, 3000, 0}, {-2000, 4000, 0}},     // beyond
      {{0, 0, 0}, {5000, 0, 0}, {-3000, -3000, 0}, {-2000, 4000, 0}},   // base inside
      {{0, 0, 0}, {5000, 0, 0}, {-3000, 3000, 0}, {-3000, -3000, 0}},   // base inside
      {{3000, 3000, 0}, {8000, 1000, 0}, {500, 200, 0}, {1000, 7000, 0}}  // base inside
  };
  for (const auto& truth : layouts) {
    Submap& s = unbuilt(truth);
    s.update(s.getDevice(0), SimulatedDistances);
    // The last layout has its base at (3000, 3000), away from the local origin, so its coordinates
    // differ from the truth and only distances can be compared.
    EXPECT_LE(pairErr(s, truth), 3.0) << "third (" << truth[3].x << ", " << truth[3].y << ")";
    for (uint8_t i = 0; i < 4; i++) s.removeDevice(static_cast<uint8_t>(10 + i), true);
  }
}

TEST_F(BuildSubmap, HeightsAreTakenOutOfTheRanges) {
  const std::vector<Vector3int> truth = {{0, 0, 3000}, {6000, 0, 1000}, {2000, 5000, 2500}};
  Submap& s = unbuilt(truth);
  s.update(s.getDevice(0), SimulatedDistances);
  // The range between 10 and 11 is 6325 mm with 2000 mm of height difference in it; the plane
  // distance left is 6000.
  EXPECT_NEAR(local(s, 1).x, 6000, 1);
  EXPECT_NEAR(local(s, 2).x, 2000, 2);
  EXPECT_NEAR(local(s, 2).y, 5000, 2);
  EXPECT_EQ(local(s, 1).z, 1000);
}

TEST_F(BuildSubmap, RangesBeyond65MetresKeepTheirLength) {
  const std::vector<Vector3int> truth = {{0, 0, 0}, {90000, 0, 0}, {85000, 80000, 0}, {-2000, 75000, 0}};
  Submap& s = unbuilt(truth);
  s.update(s.getDevice(0), SimulatedDistances);
  EXPECT_LE(pairErr(s, truth), 12.0);
  // Cut to 16 bits, 90000 mm would turn into 24464.
  EXPECT_NEAR(local(s, 1).x, 90000, 2);
}

TEST_F(BuildSubmap, OneDirectionOfAPairIsEnough) {
  Submap& s = unbuilt(four_);
  // Beacon 11 loses its range to 12 and beacon 10 its range to 13; the opposite entries, at 12 and
  // 13, stay and must fill in.
  s.getDevice(1)->removeRange(12);
  s.getDevice(0)->removeRange(13);
  s.update(s.getDevice(0), SimulatedDistances);
  EXPECT_LE(pairErr(s, four_), 2.0);
}

TEST_F(BuildSubmap, TriangleTestAtItsThreshold) {
  // 10 and 11 are 3000 + 3000 + 30 mm apart through 12: kept; one mm more: dropped.
  const std::vector<Vector3int> truth = {{0, 0, 0}, {6030, 0, 0}, {3015, 100, 0}};
  Submap& s = unbuilt(truth);
  // Overwrites both directions of the three pairs, so the flags depend on the argument and not on
  // the layout.
  auto set = [&](uint32_t ab) {
    setRange(s.getDevice(0), s.getDevice(1), ab);
    setRange(s.getDevice(1), s.getDevice(0), ab);
    for (uint8_t i : {0, 1}) {
      setRange(s.getDevice(i), s.getDevice(2), 3000);
      setRange(s.getDevice(2), s.getDevice(i), 3000);
    }
    s.preprocessRangesMatrix2();
  };
  auto unselected = [&](uint8_t a, uint8_t b) {
    return (s.getDevice(a)->rangesContainer.find(static_cast<uint8_t>(10 + b))->flags & RANGE_FLAG_UNSELECTED) != 0;
  };
  set(6030);
  EXPECT_FALSE(unselected(0, 1));
  set(6031);
  EXPECT_TRUE(unselected(0, 1));
  EXPECT_TRUE(unselected(1, 0));
  EXPECT_FALSE(unselected(0, 2));
}

TEST_F(BuildSubmap, MinimumRangesReadInTheCycle) {
  dontCheckDistCount = false;
  Submap& s = unbuilt(four_);
  // Makes the router's counter stand at n successful range reads for this cycle.
  auto readRanges = [](uint8_t n) {
    clear_router_num_ranges_was_read_nia();
    for (uint8_t i = 0; i < n; i++) router_range_read_successful_nia(nullptr, true);
  };
  readRanges(2);
  s.update(s.getDevice(0), MeasuredDistances);
  // x is still 0 as unbuilt() left it, which shows that no build took place.
  EXPECT_EQ(local(s, 1).x, 0);  // an unfrozen 4-beacon submap needs 3
  readRanges(3);
  s.update(s.getDevice(0), MeasuredDistances);
  EXPECT_NEAR(local(s, 1).x, 6000, 1);
  // Frozen, two ranges position a mobile.
  s.setFrozen(true);
  Device* mob = mobile({2000, 2000, 0}, 0);
  measureMobile(s, mob, {2000, 2000, 0});
  readRanges(2);
  s.update(mob, MeasuredDistances);
  EXPECT_EQ(mob->getMapPosState(), ultrasound);
  readRanges(1);
  // Cleared first, or the state left by the update before would hide that this one refuses.
  mob->map_data.posGlobal.mapPosState = notReady;
  s.update(mob, MeasuredDistances);
  EXPECT_EQ(mob->getMapPosState(), notReady);
}

TEST_F(BuildSubmap, BilaterationNeedsItsFirstRangedCandidateAwake) {
  Submap& s = unbuilt({{0, 0, 0}, {6000, 0, 0}, {2000, 5000, 0}});
  s.shuffleBeacons();
  struct Case {
    DeviceActivityMode firstCandidate;  // beacon 11: ranged and first in order after the base
    bool built;
  } cases[] = {{amSleeping, false}, {amActiveVisible, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.firstCandidate));
    // Emptied for each case, so that adr_1 can only come from the step under test.
    s.firstTrilatRes = tdevices_trilaterated();
    s.getDevice(1)->activity_mode = c.firstCandidate;
    // Beacon 12 is awake and ranged, yet the step gives up when 11 sleeps instead of moving on to
    // it.
    EXPECT_EQ(s.bilaterateFromDevice(s.getDevice(0)), c.built);
    // A failed step leaves the result alone: beacon 12 never takes the x axis.
    EXPECT_EQ(s.firstTrilatRes.adr_1, c.built ? 11 : 0);
  }
}

TEST_F(BuildSubmap, SleepingStartBeaconHandsOver) {
  Submap& s = unbuilt(four_);
  s.trilaterationStartAdr = 10;
  s.getDevice(0)->activity_mode = amSleeping;
  s.update(s.getDevice(1), SimulatedDistances);
  EXPECT_EQ(s.trilaterationStartAdr, 11);
}

TEST_F(BuildSubmap, ManuallyLocatedBeaconHoldsItsPlace) {
  Submap& s = unbuilt(four_);
  s.update(s.getDevice(0), SimulatedDistances);
  Device* fixed = s.getDevice(2);
  fixed->setDeviceFlag(DEV_FLAG_MANUALLY_LOCATED, true);
  const Vector3int before = global(fixed);
  // The base beacon's range to the second one changes: the build moves, the fixed one stays.
  setRange(s.getDevice(0), s.getDevice(1), 6300);
  setRange(s.getDevice(1), s.getDevice(0), 6300);
  s.update(s.getDevice(0), SimulatedDistances);
  EXPECT_NEAR(global(fixed).x, before.x, 1);
  EXPECT_NEAR(global(fixed).y, before.y, 1);
  // The longer range between 10 and 11 alone would move beacon 12 from x 5000 to about 5055 in the
  // local frame. Its global place can hold only if the base point takes up the difference.
  EXPECT_NE(s.basePoint, Vector3int(0, 0, 0));
}

TEST_F(BuildSubmap, FreezeAndRebuildRoundTrip) {
  Submap& s = unbuilt(four_);
  s.update(s.getDevice(0), SimulatedDistances);
  std::vector<Vector3int> built;
  for (uint8_t i = 0; i < 4; i++) built.push_back(global(s.getDevice(i)));
  s.setFrozen(true);
  // Placed away from the measured spot, so that (2500, 1500) can only result from the ranges.
  Device* mob = mobile({2000, 2000, 0}, 0);
  measureMobile(s, mob, {2500, 1500, 0});
  s.update(mob, MeasuredDistances);
  EXPECT_NEAR(global(mob).x, 2500, 2);
  EXPECT_NEAR(global(mob).y, 1500, 2);
  s.setFrozen(false);  // the ranges are recomputed from the positions
  s.update(s.getDevice(0), SimulatedDistances);
  for (uint8_t i = 0; i < 4; i++) {
    EXPECT_NEAR(global(s.getDevice(i)).x, built[i].x, 2);
    EXPECT_NEAR(global(s.getDevice(i)).y, built[i].y, 2);
  }
}

TEST_F(BuildSubmap, UnfrozenMobileUpdatePositionsWithoutAdopting) {
  Submap& s = unbuilt(four_);
  s.update(s.getDevice(0), SimulatedDistances);
  const Vector3int second = local(s, 1);
  setRange(s.getDevice(0), s.getDevice(1), 6500);  // the fresh build differs
  setRange(s.getDevice(1), s.getDevice(0), 6500);
  Device* mob = mobile({2000, 2000, 0}, 0);
  measureMobile(s, mob, {3000, 1000, 0});
  s.update(mob, MeasuredDistances);
  EXPECT_EQ(mob->getMapPosState(), ultrasound);
  // The mobile's update leaves beacon 11 at about 6000 on x, though the new range says 6500.
  EXPECT_EQ(local(s, 1), second);
  EXPECT_EQ(mob->map_data.mapPosCases, nullptr);
  EXPECT_EQ(s.getDevice(1)->map_data.mapPosCases, nullptr);
}

TEST_F(BuildSubmap, RangeSumLimitAndShortestPlacedRange) {
  Submap& s = unbuilt(four_);
  Device* base = s.getDevice(0);
  tmap_position cases[4];
  // The trilateration steps write into the position case of each device, so the beacons get one
  // first.
  for (uint8_t i = 0; i < 4; i++) s.getDevice(i)->map_data.mapPosCases = &cases[i];
  const uint32_t r12 = s.getDevicesRange(1, 2), r23 = s.getDevicesRange(2, 3), r13 = s.getDevicesRange(1, 3);
  const uint32_t rsum = 6000 + trueRange(four_[0], four_[2]) + trueRange(four_[0], four_[3]);
  uint32_t limit = rsum;
  // The limit is exclusive and works both ways: the sum of the base's three ranges must lie below
  // it, and on success the limit becomes that sum. A later attempt with the same limit then has to
  // be shorter still.
  EXPECT_FALSE(s.trilaterateFromDeviceMain(base, 1, 2, 3, r12, r23, r13, &limit));
  limit = rsum + 1;
  EXPECT_TRUE(s.trilaterateFromDeviceMain(base, 1, 2, 3, r12, r23, r13, &limit));
  EXPECT_EQ(limit, rsum);
  cases[1].mapPosState = notReady;
  // At angle 0 the beacon lands on the x axis, so x equals the range. 120 mm is the shortest range
  // placed; at 119 the state stays notReady.
  EXPECT_FALSE(s.setTrilaterationRes(base, 1, 0.0f, 119));
  EXPECT_EQ(cases[1].mapPosState, notReady);
  EXPECT_TRUE(s.setTrilaterationRes(base, 1, 0.0f, 120));
  EXPECT_EQ(cases[1].posMm.x, 120);
  // The array cases ends with this test, so no device may keep pointing into it.
  for (uint8_t i = 0; i < 4; i++) s.getDevice(i)->map_data.mapPosCases = nullptr;
}

TEST_F(BuildSubmap, BeaconTooCloseToTheBaseIsNeitherPlacedNorPositioned) {
  const std::vector<Vector3int> truth = {{0, 0, 0}, {6000, 0, 0}, {5000, 5000, 0}, {-60, 90, 0}};
  Submap& s = unbuilt(truth);
  // Its range to the base is 108 mm, under the 120 mm minimum. The stored position lies well away
  // from the true one, so that keeping it can be told from a new result at (-60, 90).
  s.findSubmapDevice(13)->posMm = Vector3int(-700, 700, 0);
  s.update(s.getDevice(0), SimulatedDistances);
  EXPECT_NEAR(local(s, 2).y, 5000, 2);
  EXPECT_EQ(local(s, 3), Vector3int(-700, 700, 0));  // keeps its previous position
  EXPECT_FALSE(s.getDevice(3)->isPosCalculatedCurrentSubmap());
  EXPECT_TRUE(s.getDevice(2)->isPosCalculatedCurrentSubmap());
}

}  // namespace
