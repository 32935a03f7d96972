#include "Math/math_consts.h"
#include "map_update_fixture.h"

namespace {

TEST(MapUpdateQuality, TrackingQualityTable) {
  struct Case {
    float trust, deviation, quality;
  } cases[] = {
      {100, 0, 100},     // close to the prediction, fully trusted
      {100, 49, 100},
      {100, 50, 100},    // both forms of the prediction figure meet at 50 mm
      {60, 50, 88},      // 60 x 0.3 + 0.7 x 100
      {60, 1000, 25.0},  // 60 x 0.3 + 0.7 x 10
      {0, 1000, 10.0},   // no trust: the prediction alone
      {100, 5000, 51.05},
  };
  for (const auto& c : cases) EXPECT_NEAR(mapTrackingQuality(c.trust, c.deviation), c.quality, 0.02) << c.trust << " " << c.deviation;
}

// Submap 1: beacons 1-4 on an 8 m square; submap 3: beacons 5-8 on a 6 m square inside
// it; submap 2: beacons 5-7 only. The mobile stands inside all three.
class MapUpdateChoice : public MapUpdateTest {
 protected:
  void SetUp() override {
    MapUpdateTest::SetUp();
    beacon(1, 0, 0, 3000);
    beacon(2, 8000, 0, 3000);
    beacon(3, 8000, 8000, 3000);
    beacon(4, 0, 8000, 3000);
    beacon(5, 1000, 1000, 2500);
    beacon(6, 7000, 1000, 2500);
    beacon(7, 7000, 7000, 2500);
    beacon(8, 1000, 7000, 2500);
    frozenSubmap(1, {1, 2, 3, 4});
    frozenSubmap(2, {5, 6, 7});
    frozenSubmap(3, {5, 6, 7, 8});
    m = mobile(20);
    m->defaultHeightMm = 1000;
    primeFilter(m, truth);
  }

  // One cycle with the qualities given for the two beacon groups.
  bool cycle(uint16_t quality1to4, uint16_t quality5to8, std::initializer_list<uint8_t> ids) {
    newCycle();
    measure(m, truth, {1, 2, 3, 4}, quality1to4);
    measure(m, truth, {5, 6, 7, 8}, quality5to8);
    return runUpdate(m, ids);
  }

  // Submap 4: beacons 1-4 shifted 100 mm along x, so its fix is 100 mm off; area A
  // (0-8 m) for submap 1, area B (2-10 m along x) for submap 4.
  void addShiftedSubmapWithAreas() {
    ASSERT_EQ(map().addSubmap(4), 4);
    Submap* shifted = map().findSubmapByID(4);
    for (uint8_t a = 1; a <= 4; ++a) {
      ASSERT_TRUE(shifted->addDevice(a, true));
      Vector3int p = router.findDevice(a)->map_data.posGlobal.posMm;
      p.x += 100;
      shifted->findSubmapDevice(a)->posMm = p;
    }
    shifted->setFrozen(true);
    const PolygonPoint areaA[] = {{0, 0}, {800, 0}, {800, 800}, {0, 800}};
    const PolygonPoint areaB[] = {{200, 0}, {1000, 0}, {1000, 800}, {200, 800}};
    map().findSubmapByID(1)->serviceAreaPolygon.allocatePoints(4, areaA);
    shifted->serviceAreaPolygon.allocatePoints(4, areaB);
  }

  const Vector3int truth{3000, 4000, 1000};
  MobileDevice* m = nullptr;
};

TEST_F(MapUpdateChoice, BestSubmapByModeQualityAndCurrentSubmap) {
  struct Case {
    const char* name;
    std::vector<uint8_t> ids;
    uint16_t q1to4, q5to8;  // trust 60 % / 100 %
    uint8_t current;
    uint8_t noPosCounter;
    uint8_t chosen;
  } cases[] = {
      {"more beacons wins over quality", {2, 1}, 1200, 2000, 255, 0, 1},
      {"fewer beacons never after a better one", {1, 2}, 1200, 2000, 255, 0, 1},
      {"same mode: higher quality", {1, 3}, 1200, 2000, 255, 0, 3},
      {"same mode: higher quality first", {3, 1}, 1200, 2000, 255, 0, 3},
      {"current submap first: the rest skipped", {1, 3}, 1200, 2000, 1, 0, 1},
      {"current submap later: chosen though worse", {3, 1}, 1200, 2000, 1, 0, 1},
      {"current with fewer beacons first: the rest skipped", {2, 1}, 1200, 2000, 2, 0, 2},
      {"current with fewer beacons after a better one", {1, 2}, 1200, 2000, 2, 0, 1},
      {"no-position counter 2: no preference", {1, 3}, 1200, 2000, 1, 2, 3},
  };
  for (const auto& c : cases) {
    primeFilter(m, truth);
    m->currentSubmapId = c.current;
    m->map_data.noPosCounter = c.noPosCounter;
    newCycle();
    measure(m, truth, {1, 2, 3, 4}, c.q1to4);
    measure(m, truth, {5, 6, 7, 8}, c.q5to8);
    EXPECT_TRUE(map().update(m, c.ids.data(), static_cast<uint8_t>(c.ids.size()), MeasuredDistances)) << c.name;
    EXPECT_EQ(m->currentSubmapId, c.chosen) << c.name;
    EXPECT_EQ(m->lastSubmapId, c.chosen) << c.name;
    EXPECT_EQ(m->beaconShortTelemetry.telCase.nimbetTeleData, 0x00FF0000u | c.chosen) << c.name;
    EXPECT_EQ(m->getMapPosState(), ultrasound) << c.name;
    SCOPED_TRACE(c.name);
    EXPECT_NEAR_POS(m->map_data.posGlobal.posMm, truth, 5);
  }
}

TEST_F(MapUpdateChoice, TrustByteIsTheCappedQuality) {
  EXPECT_TRUE(cycle(1200, 1200, {1}));
  EXPECT_EQ(m->map_data.posGlobal.trustPercents, 88);  // 60 x 0.3 + 0.7 x 100
  // A prediction 1 m off lowers the figure to 25.
  primeFilter(m, Vector3int(truth.x + 1000, truth.y, truth.z));
  m->currentSubmapId = 255;
  EXPECT_TRUE(cycle(1200, 1200, {1}));
  EXPECT_EQ(m->map_data.posGlobal.trustPercents, 25);
}

TEST_F(MapUpdateChoice, NoSubmapPositionsTheMobile) {
  m->currentSubmapId = 1;
  newCycle();
  measure(m, truth, {1});  // a single range: no 4-beacon fix
  EXPECT_TRUE(runUpdate(m, {1}));  // the submap took the update, though without a fix
  EXPECT_EQ(m->currentSubmapId, 255);
  EXPECT_EQ(m->getMapPosState(), notReady);
  EXPECT_EQ(m->beaconShortTelemetry.telCase.nimbetTeleData, 0x00FF00FFu);
}

TEST_F(MapUpdateChoice, WholeFrozenMapEmptiesTheRangesAndDistanceRecord) {
  EXPECT_TRUE(cycle(2000, 2000, {1, 3}));
  EXPECT_EQ(m->rangesContainer.getCount(), 0);
  EXPECT_EQ(map().curDistancesToBeaconsInfo->numBeacons, 0);
}

TEST_F(MapUpdateChoice, NoServiceSubmapIsPassedOver) {
  saveable_data_cflash.mode_saveable.mode_b12 = 0x20;  // submap islands on
  const uint8_t noService[] = {1, 0x02, 0, 0, 0};      // submap 1 may not serve this mobile
  ASSERT_TRUE(m->processNoServiceSubmaps(noService, sizeof(noService)));
  EXPECT_TRUE(cycle(2000, 1200, {1, 3}));
  EXPECT_EQ(m->currentSubmapId, 3);
}

TEST_F(MapUpdateChoice, UpdatesAreHeldWhileCalibrating) {
  map().measureSubmapTemperatureNeeded = true;
  EXPECT_FALSE(cycle(2000, 2000, {1}));
  EXPECT_EQ(m->currentSubmapId, 255);
  map().measureSubmapTemperatureNeeded = false;
  router.testModes = 0x80;  // battery test
  EXPECT_FALSE(cycle(2000, 2000, {1}));
  router.testModes = 0;
}

TEST_F(MapUpdateChoice, UnfrozenCyclesDoNotTrack) {
  router.unfreezeForTimeMs(2000);
  m->currentSubmapId = 3;
  const double filterTime = m->posFilter.timestamp_sec;
  EXPECT_TRUE(cycle(2000, 2000, {1}));
  EXPECT_EQ(m->currentSubmapId, 3);  // no choice made
  EXPECT_EQ(m->posFilter.timestamp_sec, filterTime);  // nor filtered
  EXPECT_EQ(map().nimbetSubmapCases[0].deviceAddress, 0);
  router.unfreezeEndTimeSec = 0.0;
}

// ---- the service-area fallback and the z-only override --------------------------------

TEST_F(MapUpdateChoice, FilteredPositionOutsideEveryServiceAreaFallsBack) {
  Submap* sm = map().findSubmapByID(1);
  const PolygonPoint square[] = {{0, 0}, {800, 0}, {800, 800}, {0, 800}};
  sm->serviceAreaPolygon.allocatePoints(4, square);
  saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 2;
  // An earlier fix far outside sits in the window: the mean lands outside the area.
  m->map_data.posGlobal.posMm.set(-20000, truth.y, truth.z);
  m->slidingWindowFilter(2);
  primeFilter(m, Vector3int(2900, 4000, 1000));
  EXPECT_TRUE(cycle(2000, 2000, {1}));
  EXPECT_EQ(m->map_data.posGlobal.posMm, Vector3int(2900, 4000, 1000));
  EXPECT_EQ(m->getMapPosState(), notReady);
  EXPECT_EQ(m->map_data.posGlobal.trustPercents, MAP_TRUST_NO_POSITION);
  EXPECT_EQ(m->currentSubmapId, 1);
}

TEST_F(MapUpdateChoice, ZOnlySubmapSuppliesTheHeight) {
  // A 3D submap whose beacons it believes 500 mm lower than they hang: its fix has the
  // right x, y and a z of 500, where the 2D fix of submap 1 keeps 1000.
  Submap* z = frozenSubmap(9, {5, 6, 7}, 0, 0, 0, 0, true);
  for (uint8_t a = 5; a <= 7; ++a) z->findSubmapDevice(a)->posMm.z = 2000;
  map().setSubmapForZ(9, true);
  ASSERT_TRUE(z->zOnlySubmap());
  EXPECT_TRUE(cycle(2000, 2000, {9, 1}));
  EXPECT_EQ(m->currentSubmapId, 1);  // the z-only submap is never the chosen one
  EXPECT_NEAR_POS(m->map_data.posGlobal.posMm, Vector3int(truth.x, truth.y, 500), 5);

  map().setSubmapForZ(9, false);
  primeFilter(m, truth);
  EXPECT_TRUE(cycle(2000, 2000, {9, 1}));
  EXPECT_EQ(m->currentSubmapId, 1);  // more beacons than submap 9
  EXPECT_NEAR_POS(m->map_data.posGlobal.posMm, truth, 5);
}

// ---- handover ------------------------------------------------------------------------------

TEST_F(MapUpdateChoice, HandoverBlendWeightsByDepthInsideEachArea) {
  map().deleteSubmap(2);  // without areas they would take candidate places
  map().deleteSubmap(3);
  addShiftedSubmapWithAreas();
  m->currentSubmapId = 1;
  EXPECT_TRUE(cycle(2000, 2000, {1, 4}));
  EXPECT_EQ(m->currentSubmapId, 1);
  EXPECT_EQ(m->handoverSubmapId, 4);
  // Depths: 3000 mm in area A, 1100 mm in area B (fix at x 3100); weights their squares.
  const float wA = 9.0f, wB = 1.21f, s = wA + wB;
  int32_t x = mathTruncToInt32(0.0f + wA / s * 3000.0f);
  x = mathTruncToInt32(static_cast<float>(x) + wB / s * 3100.0f);
  EXPECT_NEAR(m->map_data.posGlobal.posMm.x, x, 2);
  EXPECT_NEAR(m->map_data.posGlobal.posMm.y, truth.y, 2);

  // Handover mode 1: the chosen submap's position stays.
  saveable_data_cflash.router_saveable.controlWord2 = 1u << 3;
  primeFilter(m, truth);
  EXPECT_TRUE(cycle(2000, 2000, {1, 4}));
  EXPECT_EQ(m->handoverSubmapId, 4);
  EXPECT_NEAR_POS(m->map_data.posGlobal.posMm, truth, 3);
}

TEST_F(MapUpdateChoice, AtMostThreeHandoverCandidates) {
  // Three submaps earlier in the map whose (absent) areas hold the mobile take the
  // three places: the two that position it are no candidates, so nothing is blended.
  map().deleteAllSubmaps();
  for (uint8_t id = 10; id <= 12; ++id) ASSERT_EQ(map().addSubmap(id), id);
  frozenSubmap(1, {1, 2, 3, 4});
  addShiftedSubmapWithAreas();
  m->currentSubmapId = 1;
  EXPECT_TRUE(cycle(2000, 2000, {1, 4}));
  EXPECT_EQ(m->handoverSubmapId, 10);
  EXPECT_NEAR_POS(m->map_data.posGlobal.posMm, truth, 3);
}

class MapHandoverBlend : public MapUpdateTest {};

TEST_F(MapHandoverBlend, CandidateTable) {
  MobileDevice* m = mobile(20);
  m->map_data.posGlobal.posMm.set(1, 2, 3);
  m->currentSubmapId = 5;
  auto cand = [](uint8_t id, Vector3int p, float w, bool exist) {
    HandoverCandidate c;
    c.submapId = id;
    c.pos = p;
    c.distB = w;
    c.posExist = exist;
    return c;
  };
  struct Case {
    const char* name;
    std::vector<HandoverCandidate> c;
    uint8_t handover;
    Vector3int pos;
  } cases[] = {
      {"no candidates", {}, 255, {1, 2, 3}},
      {"only the current submap", {cand(5, {100, 100, 100}, 1, true)}, 255, {100, 100, 100}},
      {"first other one is the handover", {cand(5, {0, 0, 0}, 1, true), cand(7, {1000, 0, 0}, 3, true),
                                           cand(8, {0, 0, 0}, 0, false)}, 7, {750, 0, 0}},
      {"no candidate with a position", {cand(7, {9, 9, 9}, 1, false)}, 7, {1, 2, 3}},
      {"all weights 0: position kept", {cand(5, {9, 9, 9}, 0, true), cand(6, {8, 8, 8}, 0, true)}, 6, {1, 2, 3}},
      {"negative coordinates truncate toward zero", {cand(6, {-1001, -3, 0}, 1, true), cand(7, {0, 0, 0}, 1, true)},
       6, {-500, -1, 0}},
  };
  for (const auto& c : cases) {
    m->map_data.posGlobal.posMm.set(1, 2, 3);
    map().checkChangedPos_nia(m, c.c.data(), static_cast<uint8_t>(c.c.size()));
    EXPECT_EQ(m->handoverSubmapId, c.handover) << c.name;
    EXPECT_EQ(m->map_data.posGlobal.posMm, c.pos) << c.name;
  }
}

// ---- update time estimate ------------------------------------------------------------------

TEST_F(MapUpdateTest, PredictUpdateTimeTable) {
  beacon(1, 0, 0, 0);
  beacon(2, 4000, 0, 0);
  beacon(3, 0, 4000, 0);
  frozenSubmap(1, {1, 2})->checkBeaconsNumMode();
  frozenSubmap(2, {1, 2, 3})->checkBeaconsNumMode();
  frozenSubmap(3, {3})->checkBeaconsNumMode();
  struct Case {
    std::vector<uint8_t> list;
    bool boost;
    uint32_t us;
  } cases[] = {
      {{1}, false, 7000},  {{1}, true, 1000},    {{3}, false, 7000},         {{2}, false, 11500},
      {{2}, true, 6000},   {{}, false, 11500},   {{1, 2, 3}, false, 23000},  {{1, 2, 3}, true, 12000},
      {{9}, false, 11500},  // a submap that does not exist
  };
  for (const auto& c : cases) {
    router.curTimeResetSubmaps = TimeResetSubmapsList();
    for (uint8_t id : c.list) router.curTimeResetSubmaps.submaps[router.curTimeResetSubmaps.num++] = id;
    router.controlWord = c.boost ? (RCW_MAP_FROZEN | RCW_UPDATE_RATE_BOOST) : 0;
    EXPECT_EQ(map().predictUpdateTime(), c.us) << c.list.size() << " boost " << c.boost;
  }
}

// ---- rebuild ------------------------------------------------------------------------------

TEST_F(MapUpdateTest, RebuildBuildsEveryNonEmptySubmapFromItsRanges) {
  Device* b1 = beacon(1, 0, 0, 0);
  Device* b2 = beacon(2, 0, 0, 0);
  ASSERT_EQ(map().addSubmap(1), 1);
  ASSERT_EQ(map().addSubmap(2), 2);  // empty: not rebuilt
  Submap* sm = map().findSubmapByID(1);
  ASSERT_TRUE(sm->addDevice(1, false));
  ASSERT_TRUE(sm->addDevice(2, false));
  b1->addRange(2, 5000);
  b2->addRange(1, 5000);
  map().rebuild();
  const Vector3int a = sm->findSubmapDevice(1)->posMm;
  const Vector3int b = sm->findSubmapDevice(2)->posMm;
  EXPECT_NEAR(a.distance(&b), 5000, 2);
}

}  // namespace
