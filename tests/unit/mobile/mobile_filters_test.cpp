/*
 * Exercises MobileDevice on a fake clock: smoothing of beacon distances, update rate and course,
 * position filtering, the delayed zone alarm, gathering of fixes and the search for submaps.
 * Options come from the global saveable_data_cflash and systemOptions, which a test sets before
 * the call that depends on them. For positions, place() supplies a raw fix and filterMobilePos
 * either averages it, leaves it as it is or takes the position away. The first fix after a clear
 * only sets the starting point, so each movement test needs one such call before the one it
 * checks.
 */
#include <cmath>
#include <string>

#include "mobile_fixture.h"

namespace {

using MobileConstruction = MobileTest;

TEST_F(MobileConstruction, DefaultsAndFilterLengthFromSettings) {
  // 0xE4 is 1110 0100 in binary. The low five bits give 4, and the upper three must not reach the
  // filter length. The setting is in place before the device is built.
  saveable_data_cflash.router_saveable.nimbetsDistanceFilterSize = 0xE4;  // bits 0-4: 4
  MobileDevice* m = addMobile(20);
  EXPECT_EQ(m->maxSpeed, 5000);
  EXPECT_TRUE(m->getDeviceFlag(DEV_FLAG_CLEAR_MOVE_FILTER));
  EXPECT_EQ(m->currentSubmapId, 255);
  EXPECT_EQ(m->handoverSubmapId, 255);
  EXPECT_EQ(m->stepsAfterGoodPosition, 200);
  EXPECT_EQ(m->hard_handover_buf_pos, 255);
  // Bit 7 of the quality marks a fix without a position.
  EXPECT_EQ(m->prevPosition.quality, 0x80);
  EXPECT_EQ(m->distFilter.numDistances, 4);
  // The time of construction counts as the last update, so the first measured rate covers the time
  // since then.
  EXPECT_DOUBLE_EQ(m->lastUpdateTimeSec, clock_.now());
  EXPECT_EQ(m->posFilter.timestamp_sec, 0.0);
}

TEST_F(MobileConstruction, DataBufferIsZeroFilledOnFirstUse) {
  MobileDevice* m = addMobile(20);
  tmobile_routed_device_rw_data* buf = m->getMobileDataBuf();
  ASSERT_NE(buf, nullptr);
  for (uint8_t b : buf->r_telemetry_arr) EXPECT_EQ(b, 0);
  for (uint8_t b : buf->r_telemetry2_arr) EXPECT_EQ(b, 0);
  // A second call must return the same buffer, or data written through the first pointer would be
  // lost.
  EXPECT_EQ(m->getMobileDataBuf(), buf);
}

// ---- distance filter ---------------------------------------------------------------------

using MobileDistanceFilter = MobileTest;

TEST_F(MobileDistanceFilter, SmoothingTable) {
  struct Case {
    uint8_t n;
    uint32_t first, second;
    uint16_t expected;
  } cases[] = {
      {1, 1000, 2000, 2000},       // N = 1 takes the new distance
      {2, 1000, 2000, 1500},       // half and half
      {4, 1000, 2000, 1250},       // a quarter of the new one
      {4, 70000, 70000, 65535},    // saturates at 16 bits
      {4, 4000, 0, 3000},          // 0 * 1/4 + 3/4 * 4000
      {3, 3000, 0, 1999},          // 2/3 in single precision, truncated
  };
  // The first distance is taken whole; after that the result is new / N + old * (N - 1) / N. For N
  // = 4, 1000 and then 2000 give 500 + 750 = 1250. Each case has its own device, so no earlier
  // filter value takes part.
  for (const auto& c : cases) {
    MobileDevice m(1);
    m.setDistanceFilterSize(c.n);
    m.addDistanceToFilter(7, c.first);
    m.addDistanceToFilter(7, c.second);
    const DeviceDistanceFilter* f = m.findDistanceFilter(7);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->filteredDistance, c.expected) << "N " << int(c.n) << " " << c.first << "->" << c.second;
  }
}

TEST_F(MobileDistanceFilter, OffWhileLengthIsZero) {
  MobileDevice m(1);
  m.setDistanceFilterSize(0);
  m.addDistanceToFilter(7, 1000);
  // With length 0 no entry is created at all, so a lookup finds nothing rather than an unfiltered
  // value.
  EXPECT_EQ(m.distFilter.numBeacons, 0);
  EXPECT_EQ(m.findDistanceFilter(7), nullptr);
}

TEST_F(MobileDistanceFilter, SeventhBeaconReusesTheOldestFilter) {
  MobileDevice m(1);
  m.setDistanceFilterSize(2);
  for (uint8_t a = 1; a <= 6; ++a) {
    m.addDistanceToFilter(a, 1000u * a);
    // Gives each beacon its own update time; with equal times there would be no clear oldest one.
    clock_.advance(0.1);
  }
  m.addDistanceToFilter(1, 3000);  // beacon 1 becomes the newest; 2 is now the oldest
  clock_.advance(0.1);
  m.addDistanceToFilter(9, 9000);
  EXPECT_EQ(m.distFilter.numBeacons, 6);
  // The entry given up is the one updated longest ago and not the one created first, which would
  // have been beacon 1.
  EXPECT_EQ(m.findDistanceFilter(2), nullptr);
  ASSERT_NE(m.findDistanceFilter(9), nullptr);
  // The reused entry starts afresh. Averaging with beacon 2's old value would give (2000 + 9000) /
  // 2 = 5500.
  EXPECT_EQ(m.findDistanceFilter(9)->filteredDistance, 9000);
  EXPECT_EQ(m.findDistanceFilter(1)->filteredDistance, 2000);
}

TEST_F(MobileDistanceFilter, RangeReadsFilteredValueOnlyWhileActive) {
  MobileDevice* m = addMobile(20);
  Device* b = addBeacon(3);
  // The range table says 4000 while the filter will hold (5000 + 6000) / 2 = 5500, so the result
  // shows which of the two was read.
  m->addRange(3, 4000);
  m->setDistanceFilterSize(2);
  m->addDistanceToFilter(3, 5000);
  m->addDistanceToFilter(3, 6000);
  // No update rate measured yet: the filter is not active.
  EXPECT_FALSE(m->distanceFilterActive());
  EXPECT_EQ(m->get3dRange(b, 0), 4000u);
  EXPECT_EQ(m->getFilteredDistance(b), 4000u);
  clock_.advance(0.5);
  // Measures a rate from the 0.5 s just passed, 20 tenths of a hertz, which makes the filter
  // active.
  m->resetLastUpdateTime();
  ASSERT_TRUE(m->distanceFilterActive());
  EXPECT_EQ(m->get3dRange(b, 0), 5500u);
  EXPECT_EQ(m->getFilteredDistance(b), 5500u);
  // Through the base pointer the override answers as well.
  Device* asDevice = m;
  EXPECT_EQ(asDevice->get3dRange(b, 0), 5500u);
  // A beacon without a filter falls back to the range table.
  Device* b2 = addBeacon(4);
  m->addRange(4, 777);
  EXPECT_EQ(m->getFilteredDistance(b2), 777u);
}

// ---- update rate and course ---------------------------------------------------------------

using MobileUpdateRate = MobileTest;

TEST_F(MobileUpdateRate, FrequencyTable) {
  struct Case {
    double elapsed;
    uint16_t deciHz;
  } cases[] = {{0.001, 2550}, {0.0037, 2550}, {0.0041, 2439}, {0.12, 83}, {0.7, 14}, {3.0, 3}, {20.0, 0}};
  for (const auto& c : cases) {
    MobileDevice m(1);
    clock_.advance(c.elapsed);
    m.resetLastUpdateTime();
    EXPECT_EQ(m.getUpdateFrequency_deciHz(), c.deciHz) << c.elapsed;
    EXPECT_DOUBLE_EQ(m.lastUpdateTimeSec, clock_.now());
  }
}

TEST_F(MobileUpdateRate, CourseAngleTable) {
  struct Case {
    float vx, vy, deg;
  } cases[] = {{0, 1, 0}, {1, 0, 90}, {0, -1, 180}, {-1, 0, 270}, {1, 1, 45}, {-1, 1, 315}, {0, 0, 0}, {1e-6f, 0, 0}};
  for (const auto& c : cases) {
    MobileDevice m(1);
    m.posFilter.speed.set(c.vx, c.vy, 0);
    EXPECT_NEAR(m.getSelfCourseAngle(), c.deg, 0.01) << c.vx << "," << c.vy;
  }
}

// ---- position filter ------------------------------------------------------------------------

class MobilePosFilter : public MobileTest {
 protected:
  void SetUp() override {
    MobileTest::SetUp();
    m = addMobile(20);
    place(m, 1000, 2000, 300);
    // Uses up the restart flag of a new device. Without this call the first fix of each test would
    // only prime the filter and have no speed.
    m->filterMobilePos(MOBILE_FILTER_SPEED_LIMIT);  // primes the filter
  }
  MobileDevice* m = nullptr;
};

TEST_F(MobilePosFilter, FirstFixOnlyPrimes) {
  EXPECT_FALSE(m->getDeviceFlag(DEV_FLAG_CLEAR_MOVE_FILTER));
  EXPECT_EQ(m->posFilter.prevPos, PointInt(1000, 2000, 300));
  EXPECT_EQ(m->posFilter.speed.getLength(), 0.0f);
  EXPECT_DOUBLE_EQ(m->posFilter.timestamp_sec, clock_.now());
  EXPECT_EQ(m->posFilter.slidingWindow, nullptr);
}

TEST_F(MobilePosFilter, SecondFixInTheSameMillisecondChangesNothing) {
  // 0.4 ms counts as no elapsed whole millisecond, and a speed cannot be worked out from a time of
  // 0. The filter state stays, and the placed position is left as it is and not rejected.
  clock_.advance(0.0004);
  place(m, 1500, 2000, 300);
  m->filterMobilePos(MOBILE_FILTER_SPEED_LIMIT);
  EXPECT_EQ(m->posFilter.prevPos, PointInt(1000, 2000, 300));
  EXPECT_EQ(m->posFilter.speed.getLength(), 0.0f);
  EXPECT_EQ(m->map_data.posGlobal.posMm, PointInt(1500, 2000, 300));
}

TEST_F(MobilePosFilter, SpeedEstimateAndPrediction) {
  clock_.advance(0.5);
  place(m, 1500, 2000, 300);  // 1000 mm/s along x (0.5 s: exact on the fake clock)
  EXPECT_TRUE(m->filterMobilePos(MOBILE_FILTER_SPEED_LIMIT));
  // Speed is kept in metres per second, the same number as mm per ms: 500 mm in 500 ms is 1.0.
  EXPECT_FLOAT_EQ(m->posFilter.speed.x, 1.0f);
  EXPECT_EQ(m->posFilter.prevPos, PointInt(1500, 2000, 300));
  clock_.advance(0.25);
  Vector3f pred;
  // Returns the milliseconds since the last accepted fix and extends the position by them: 1500 +
  // 1.0 * 250 = 1750.
  EXPECT_EQ(m->predictMobilePos(&pred), 250u);
  EXPECT_NEAR(pred.x, 1750.0f, 0.01f);
  EXPECT_NEAR(pred.y, 2000.0f, 0.01f);
}

TEST_F(MobilePosFilter, SpeedLimitTable) {
  struct Case {
    int32_t dx;      // mm moved in 125 ms
    uint8_t flags;
    uint16_t maxSpeed;
    bool accepted;
  } cases[] = {
      {500, MOBILE_FILTER_SPEED_LIMIT, 5000, true},    // 4 m/s
      {625, MOBILE_FILTER_SPEED_LIMIT, 5000, true},    // exactly the limit
      {750, MOBILE_FILTER_SPEED_LIMIT, 5000, false},   // 6 m/s
      {750, 0, 5000, true},                            // limit not asked for
      {150, MOBILE_FILTER_SPEED_LIMIT, 1000, false},   // 1.2 m/s over a slower limit
      // The limit is the speed in mm per second itself: a limit that is not a whole
      // number of metres per second keeps its fraction (1.5 m/s is not 1 m/s, 0.875 m/s
      // is not 0 m/s, which would refuse every movement).
      {150, MOBILE_FILTER_SPEED_LIMIT, 1500, true},    // 1.2 m/s under 1.5 m/s
      {240, MOBILE_FILTER_SPEED_LIMIT, 2875, true},    // 1.92 m/s under 2.875 m/s
      {25, MOBILE_FILTER_SPEED_LIMIT, 875, true},      // 0.2 m/s under 0.875 m/s
      {125, MOBILE_FILTER_SPEED_LIMIT, 875, false},    // 1 m/s over 0.875 m/s
  };
  for (const auto& c : cases) {
    // Puts each case back to the same start. A rejected case has lost its position, so it is
    // placed again, and the restart flag makes the next call prime there whatever the distance.
    place(m, 1000, 2000, 300);
    m->clearMoveFilter();
    m->filterMobilePos(0);
    const double t0 = clock_.now();
    m->setMaximumSpeed(c.maxSpeed);
    // 0.125 has an exact binary form, so 625 mm gives exactly 5000 mm/s and really tests the limit
    // itself, which is still accepted.
    clock_.advance(0.125);
    place(m, 1000 + c.dx, 2000, 300);
    EXPECT_EQ(m->filterMobilePos(c.flags), c.accepted) << c.dx;
    if (c.accepted) {
      EXPECT_EQ(m->posFilter.prevPos.x, 1000 + c.dx);
      EXPECT_EQ(m->getMapPosState(), ultrasound);
    } else {
      // Rejected: position-less, the filter state untouched.
      EXPECT_EQ(m->getMapPosState(), notReady);
      EXPECT_EQ(m->map_data.posGlobal.trustPercents, MAP_TRUST_NO_POSITION);
      EXPECT_EQ(m->posFilter.prevPos.x, 1000);
      EXPECT_EQ(m->posFilter.speed.getLength(), 0.0f);
      EXPECT_DOUBLE_EQ(m->posFilter.timestamp_sec, t0);
    }
  }
}

TEST_F(MobilePosFilter, WindowAveragesTheLastFixes) {
  saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 3;
  const int32_t xs[] = {1300, 1600, 1900, 2200};
  // The last three fixes count: (1600 + 1900 + 2200) / 3 = 1900. The priming fix at 1000 is not
  // part of the window, or the first mean would be 1150.
  const int32_t expected[] = {1300, 1450, 1600, 1900};  // mean of the entries present
  for (int i = 0; i < 4; ++i) {
    clock_.advance(0.125);
    place(m, xs[i], 2000, 300);
    // Cleared before each call, so the check below sees the filter ask for a new transmission
    // every time.
    m->map_data.usb_transmit_needed = false;
    ASSERT_TRUE(m->filterMobilePos(MOBILE_FILTER_SPEED_LIMIT));
    EXPECT_EQ(m->map_data.posGlobal.posMm.x, expected[i]) << i;
    EXPECT_TRUE(m->map_data.usb_transmit_needed);
  }
  EXPECT_EQ(m->posFilter.slidingWindowSize, 3);
  // sigma of {1600, 1900, 2200} around 1900
  EXPECT_NEAR(m->posFilter.slidingWindowSigma, std::sqrt(2 * 300.0 * 300.0 / 3), 0.01);
  // The filter goes on from the averaged place, not from the raw fix at 2200.
  EXPECT_EQ(m->posFilter.prevPos.x, 1900);
}

TEST_F(MobilePosFilter, WindowSizesTable) {
  struct Case {
    uint8_t setting;
    uint8_t size;  // 0 = no window
  } cases[] = {{0, 0}, {1, 0}, {2, 2}, {15, 15}, {16, 16}, {20, 16}, {255, 16}};
  // One device goes through all the settings without a restart, so the window must follow a change
  // of size while in use. A window of 1 would average nothing and counts as none; sizes above 16
  // are cut to 16.
  for (const auto& c : cases) {
    saveable_data_cflash.router_saveable.nimbetsPosWindowSize = c.setting;
    clock_.advance(0.1);
    m->filterMobilePos(0);
    EXPECT_EQ(m->posFilter.slidingWindowSize, c.size) << int(c.setting);
    EXPECT_EQ(m->posFilter.slidingWindow != nullptr, c.size != 0);
  }
}

TEST_F(MobilePosFilter, InverseSystemRunsWithoutWindow) {
  saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 4;
  // The window setting of 4 is ignored in this mode, so the fix passes through as placed.
  systemOptions = 1;
  clock_.advance(0.1);
  place(m, 1100, 2000, 300);
  m->filterMobilePos(0);
  EXPECT_EQ(m->posFilter.slidingWindow, nullptr);
  EXPECT_EQ(m->map_data.posGlobal.posMm.x, 1100);
}

TEST_F(MobilePosFilter, RestartFlagEmptiesTheWindow) {
  saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 4;
  clock_.advance(0.1);
  place(m, 1100, 2000, 300);
  m->filterMobilePos(0);
  m->clearMoveFilter();
  place(m, 8000, 2000, 300);
  clock_.advance(0.1);
  m->filterMobilePos(0);  // restart: primes at the new place
  clock_.advance(0.1);
  place(m, 8100, 2000, 300);
  m->filterMobilePos(0);
  // With the old fix still in the window the mean would be (1100 + 8100) / 2 = 4600. The priming
  // fix at 8000 is left out as well.
  EXPECT_EQ(m->map_data.posGlobal.posMm.x, 8100);  // the old fix is not averaged in
}

// ---- zone alarm -------------------------------------------------------------------------------

using MobileZoneAlarm = MobileTest;

TEST_F(MobileZoneAlarm, BecomesActiveAfterTimeoutAndCancelsAtOnce) {
  MobileDevice* m = addMobile(20);
  EXPECT_FALSE(m->checkZoneAlarm(true, 5000));
  clock_.advance(4.9);
  EXPECT_FALSE(m->checkZoneAlarm(true, 5000));
  // 5.1 s after the first alarm call, just past the 5 s time-out.
  clock_.advance(0.2);
  EXPECT_TRUE(m->checkZoneAlarm(true, 5000));
  EXPECT_TRUE(m->getDeviceFlag(DEV_FLAG_ZONE_ALARM));
  clock_.advance(1.0);
  EXPECT_TRUE(m->checkZoneAlarm(true, 5000));
  // One call without alarm is enough to end it, with no waiting time. The stored start time goes
  // back to 0, so the next alarm call starts a new wait.
  EXPECT_FALSE(m->checkZoneAlarm(false, 5000));
  EXPECT_FALSE(m->getDeviceFlag(DEV_FLAG_ZONE_ALARM));
  EXPECT_EQ(m->zoneAlarmTimeSec, 0.0);
  // A new alarm waits the full time-out again.
  EXPECT_FALSE(m->checkZoneAlarm(true, 5000));
  clock_.advance(1.0);
  EXPECT_FALSE(m->checkZoneAlarm(true, 5000));
}

// The time-out is timeout_ms / 1000 in whole seconds.
TEST_F(MobileZoneAlarm, TimeoutCountsWholeSeconds) {
  struct Case {
    uint32_t timeout_ms;
    double after;  // seconds after the first alarm call
    bool active;
  } cases[] = {
      {1500, 0.9, false}, {1500, 1.2, true}, {999, 0.1, true}, {2999, 1.9, false}, {2999, 2.1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.timeout_ms) + " ms after " + std::to_string(c.after) + " s");
    MobileDevice m(0);
    // The first call only notes the time and answers false, even for 999 ms, which counts as 0 s.
    // The second call is the earliest that can report the alarm.
    EXPECT_FALSE(m.checkZoneAlarm(true, c.timeout_ms));
    clock_.advance(c.after);
    EXPECT_EQ(m.checkZoneAlarm(true, c.timeout_ms), c.active);
  }
}

TEST_F(MobileZoneAlarm, GeofencingWithoutZonesClearsTheIndex) {
  MobileDevice* m = addMobile(20);
  // Stale values from an earlier zone; with no zones set up, both the index and the alarm must go.
  m->geofencingZoneIndex = 3;
  m->setDeviceFlag(DEV_FLAG_ZONE_ALARM, true);
  m->updateGeofencingZone();
  EXPECT_EQ(m->geofencingZoneIndex, 255);
  EXPECT_FALSE(m->getDeviceFlag(DEV_FLAG_ZONE_ALARM));
}

// ---- spot filter ------------------------------------------------------------------------------

using MobileSpotFilter = MobileTest;

TEST_F(MobileSpotFilter, GathersNFixesAndHandsThemOutNewestFirst) {
  MobileDevice* m = addMobile(20);
  m->setWasHardHandoverFlag(true);
  m->updateSpotFilteringState(true);
  EXPECT_TRUE(m->spotFilteringFiltered());
  // Each round announces one step and then delivers its fix. The third fix completes the set and
  // clears the handover flag; the fourth comes after that and must not displace the three already
  // handed over.
  for (int i = 1; i <= 4; ++i) {
    m->updateSpotFilteringState(false);
    m->setFilteredPos(100u * i, 10 * i, 20 * i, 30 * i, 90);
    if (i < 3) {
      EXPECT_TRUE(m->getWasHardHandover()) << i;
    }
  }
  EXPECT_FALSE(m->spotFilteringFiltered());
  EXPECT_FALSE(m->getWasHardHandover());
  EXPECT_EQ(m->hard_handover_buf_pos, 2);
  // Entry 0 holds the newest, the readout walks down from entry 2: oldest first.
  EXPECT_EQ(m->hard_handover_buffer[2].timestamp, 100u);
  EXPECT_EQ(m->hard_handover_buffer[1].timestamp, 200u);
  EXPECT_EQ(m->hard_handover_buffer[0].timestamp, 300u);
  // The height of the third fix, 30 * 3.
  EXPECT_EQ(m->hard_handover_buffer[0].z_mm, 90);
}

TEST_F(MobileSpotFilter, InvalidFixesAndSettledDeviceStoreNothing) {
  MobileDevice* m = addMobile(20);
  m->updateSpotFilteringState(true);
  m->updateSpotFilteringState(false);
  // The step is open for gathering, but bit 7 of the quality marks the fix as having no position,
  // so it is left out.
  m->setFilteredPos(1, 1, 1, 1, 0x80 | 50);  // no position
  EXPECT_EQ(m->hard_handover_buffer_tmp[0].timestamp, 0u);
  // The state goes back to the start, and now even a valid fix is not stored.
  m->updateSpotFilteringState(true);
  m->setFilteredPos(2, 2, 2, 2, 50);  // steps 0: nothing gathered yet
  EXPECT_EQ(m->hard_handover_buffer_tmp[0].timestamp, 0u);
}

TEST_F(MobileSpotFilter, SampleCountIsClampedToTheBuffer) {
  saveable_data_cflash.router_saveable.spot_filtering_samples_and_flags = 0x1F;  // 31 samples asked
  MobileDevice* m = addMobile(20);
  m->updateSpotFilteringState(true);
  // 31 samples are asked for but the buffer has 16 entries, so gathering ends with fix 16. Fixes
  // 17 to 40 change nothing: entry 15 keeps fix 1 and entry 0 keeps fix 16.
  for (int i = 1; i <= 40; ++i) {
    m->updateSpotFilteringState(false);
    m->setFilteredPos(static_cast<uint32_t>(i), i, 0, 0, 80);
  }
  EXPECT_EQ(m->hard_handover_buf_pos, 15);
  EXPECT_EQ(m->hard_handover_buffer[15].timestamp, 1u);
  EXPECT_EQ(m->hard_handover_buffer[0].timestamp, 16u);
}

// ---- submap search and no-service submaps --------------------------------------------------------

using MobileSubmaps = MobileTest;

TEST_F(MobileSubmaps, SearchModeChanges) {
  MobileDevice* m = addMobile(20);
  m->submapSearchFirstDevice = 7;
  m->map_data.noPosCounter = 5;
  m->switchToSubmapSearch(ssmAnywhere);
  EXPECT_EQ(m->submapSearchFirstDevice, 0);
  EXPECT_EQ(m->map_data.noPosCounter, 5);
  // Entering the nearby search starts the count of missing positions anew, which the change to
  // ssmAnywhere did not do.
  m->switchToSubmapSearch(ssmNearby);
  EXPECT_EQ(m->map_data.noPosCounter, 0);
  m->map_data.noPosCounter = 4;
  // Asking again for the mode already in use must leave the count alone, or repeated calls would
  // keep it from growing.
  m->switchToSubmapSearch(ssmNearby);  // no change of mode
  EXPECT_EQ(m->map_data.noPosCounter, 4);
  EXPECT_EQ(m->submapSearchMode, ssmNearby);
}

TEST_F(MobileSubmaps, NoServiceBitmapRoundTripAndLookups) {
  saveable_data_cflash.mode_saveable.mode_b12 = 0x20;  // submap islands on
  MobileDevice* m = addMobile(20);
  // The first byte is the number of 32-bit words, which follow low byte first. 0x80 in the fourth
  // byte of word 0 is bit 31, and 0x04 in word 1 is bit 2, so id 32 + 2 = 34.
  const uint8_t in[] = {2, 0x01, 0x00, 0x00, 0x80, 0x04, 0x00, 0x00, 0x00};  // ids 0, 31, 34
  ASSERT_TRUE(m->processNoServiceSubmaps(in, sizeof(in)));
  EXPECT_EQ(m->getNoServiceSubmapsSize(), 2);
  uint8_t out[MOBILE_NO_SERVICE_BUF_SIZE] = {};
  EXPECT_EQ(m->getNoServiceSubmaps(out), 9);
  for (size_t i = 0; i < sizeof(in); ++i) EXPECT_EQ(out[i], in[i]) << i;
  struct Case {
    uint8_t id;
    bool service;
  } cases[] = {{0, false}, {1, true}, {31, false}, {34, false}, {35, true}, {64, true}, {254, true}};
  for (const auto& c : cases) EXPECT_EQ(m->isServiceSubmap(c.id), c.service) << int(c.id);
  saveable_data_cflash.mode_saveable.mode_b12 = 0;  // islands off: every submap serves
  EXPECT_TRUE(m->isServiceSubmap(0));
  saveable_data_cflash.mode_saveable.mode_b12 = 0x20;
  systemOptions = 1;  // inverse system: likewise
  EXPECT_TRUE(m->isServiceSubmap(0));
}

TEST_F(MobileSubmaps, NoServiceBufferLengthsAreChecked) {
  MobileDevice* m = addMobile(20);
  const uint8_t one[] = {1, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(m->processNoServiceSubmaps(one, sizeof(one)));
  // Two words need 1 + 2 * 4 = 9 bytes and only 6 are given. The length is checked before the
  // stored list is touched, so the single word from before remains.
  const uint8_t shortBuf[] = {2, 1, 2, 3, 4, 5};  // two words announced, one and a bit sent
  EXPECT_FALSE(m->processNoServiceSubmaps(shortBuf, sizeof(shortBuf)));
  EXPECT_EQ(m->getNoServiceSubmapsSize(), 1);  // unchanged
  // All nine announced words are present, so this is not refused as too short; the surplus is cut
  // off.
  uint8_t big[1 + 4 * 9] = {9};                // more than 7 words: 7 kept
  ASSERT_TRUE(m->processNoServiceSubmaps(big, sizeof(big)));
  EXPECT_EQ(m->getNoServiceSubmapsSize(), 7);
  const uint8_t none[] = {0};
  ASSERT_TRUE(m->processNoServiceSubmaps(none, sizeof(none)));
  EXPECT_EQ(m->noServiceSubmaps, nullptr);
  // The 0xAA shows that the count byte is really written when there is no list.
  uint8_t out[MOBILE_NO_SERVICE_BUF_SIZE] = {0xAA};
  EXPECT_EQ(m->getNoServiceSubmaps(out), 1);
  EXPECT_EQ(out[0], 0);
}

TEST_F(MobileSubmaps, NearbyScanWithoutSubmapGivesNone) {
  MobileDevice* m = addMobile(20);
  // 255 means no submap, both with no last submap known and with one that is not in the map.
  EXPECT_EQ(m->firstNearbySubmap(), 255);
  m->lastSubmapId = 200;  // not a submap of the map
  EXPECT_EQ(m->firstNearbySubmap(), 255);
  EXPECT_EQ(m->nextNearbySubmap(), 255);
}

}  // namespace
