// Whole inverse cycles in one process: the modem schedules the devices and builds each
// time reset, the simulated firmware reads the schedules and the frame and answers in
// its slots, the modem takes the answers. Four owls at the corners of a 10 m square in
// a frozen submap 0, every device at one height; a still mobile 20 and a walking
// mobile 21; a fake clock steps one period a cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "protocols/mb_master_answers.h"
#include "router_ia_fixture.h"
#include "sim/radio/sim_inverse.h"

namespace {

class IaCycleWorldTest : public RouterIaTest {
 protected:
  static constexpr int32_t kSide = 10000;
  static constexpr uint8_t kStill = 20, kWalking = 21;

  void SetUp() override {
    RouterIaTest::SetUp();
    saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 1;
    const Vector3int corners[] = {{0, 0, 0}, {kSide, 0, 0}, {kSide, kSide, 0}, {0, kSide, 0}};
    for (uint8_t i = 0; i < 4; ++i) {
      const uint8_t a = static_cast<uint8_t>(i + 1);
      Device* b = owl(a, 0, corners[i].x, corners[i].y);
      b->map_data.posGlobal.mapPosState = ultrasound;
      sm(0).findSubmapDevice(a)->posMm = corners[i];
      world_.place(a, {double(corners[i].x), double(corners[i].y), 0.0});
      firmware_.provisionOwl(a, {double(corners[i].x), double(corners[i].y), 0.0});
    }
    sm(0).maxDistanceM = 0;
    mobile(kStill);
    mobile(kWalking);
    world_.place(kStill, {3000, 4000, 0});
    world_.setPath(kWalking, {{2000, 2000, 0}, {8000, 2000, 0}, {8000, 8000, 0}, {2000, 8000, 0}}, 500.0);
    freezeAll();
    start_ = clock_.now();
  }

  // Every device takes the schedule the modem fills for it, as function 115 carries it.
  void sendSchedules() {
    for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
      Device* d = router.getDevice(i);
      std::vector<uint8_t> f(2 + 32, 0);
      f[0] = 115;
      f[1] = d->isNimbet() ? INV_NIMBET : INV_OWL;
      const uint8_t n = fillScheduleRequest(d, f[1], f.data() + 2);
      ASSERT_GT(n, 0);
      f.resize(2 + n);
      ASSERT_TRUE(firmware_.takeSchedule(d->address, f.data(), f.size())) << int(d->address);
    }
    calcTimeResetTiming_ia(false);  // a mobile schedule asks for the timing again
  }

  // One cycle: the request, the firmware's answers in their order, the modem's results.
  bool runCycle(std::string* why) {
    const uint8_t len = plan(router.getDevice(0));
    qxsim::SimInverseTimeReset q;
    if (!qxsim::simDecodeInverseTimeReset(frame_.data() + 1, len, &q, why)) return false;
    const double tTR = clock_.now() - start_;
    auto answers = firmware_.answersToTimeReset(q, tTR, [](size_t n) {
      return ccRadioEvaluateTimeForPackage(static_cast<uint8_t>(n)) / 1e6;
    });
    std::sort(answers.begin(), answers.end(), [](const auto& a, const auto& b) { return a.due < b.due; });
    lastDue_.clear();
    for (const qxsim::SimPlannedAnswer& a : answers) {
      lastDue_.push_back({a.frame[0], a.due - tTR});
      results_.push_back(mb_master_process_frame(a.frame.data(), static_cast<uint16_t>(a.frame.size())));
    }
    clock_.advance(get_router_delay_between_time_reset_us() / 1e6);
    return true;
  }

  double errorMm(uint8_t address) const {
    qxsim::SimPosition truth;
    world_.positionAt(address, clock_.now() - start_, &truth);
    const PointInt p = router.findDevice(address)->map_data.posGlobal.posMm;
    return std::hypot(p.x - truth.x, p.y - truth.y);
  }

  qxsim::SimMeasureWorld world_;
  qxsim::SimInverseFirmware firmware_{world_};
  std::vector<uint8_t> results_;
  std::vector<std::pair<uint8_t, double>> lastDue_;
  double start_ = 0;
};

TEST_F(IaCycleWorldTest, EveryDeviceAnswersInItsSlotAndTheStillMobileIsWhereItIs) {
  sendSchedules();
  std::string why;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(runCycle(&why)) << why;
  for (uint8_t r : results_) EXPECT_EQ(r, MBA_PROCESSED);
  for (uint8_t a = 1; a <= 4; ++a) {
    EXPECT_FALSE(router.findDevice(a)->getDeviceFlag(DEV_FLAG_RADIO_FAIL)) << int(a);
    EXPECT_FALSE(router.findDevice(a)->getDeviceFlag(DEV_FLAG_MAP_CHECKSUM_DIFFERS)) << "keeps its schedule " << int(a);
  }
  for (uint8_t a : {kStill, kWalking}) EXPECT_FALSE(router.findDevice(a)->getDeviceFlag(DEV_FLAG_RADIO_FAIL)) << int(a);
  // Four owls share one cycle: slots 0-3 after the beacon start, the mobiles after them.
  const TimeResetTimingIa t = getTimeResetTiming_ia();
  ASSERT_EQ(lastDue_.size(), 6u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lastDue_[i].first, i + 1);
    EXPECT_NEAR(lastDue_[i].second, (t.beaconsReplyStartTime_x10us + i * t.beaconReplyTime_x10us) * 1e-5, 1e-3);
  }
  EXPECT_GT(lastDue_[4].second, (t.nimbetsReplyStartTime_x10us) * 1e-5);
  EXPECT_LT(errorMm(kStill), 20.0);
  EXPECT_LT(errorMm(kWalking), 100.0);
  EXPECT_EQ(router.findDevice(kStill)->rangesContainer.find(1)->range3d, 5000u);
  // A new plan draws another owls checksum: the owls' reports no longer match it.
  planScheduleRequests(true);
  ASSERT_TRUE(runCycle(&why)) << why;
  EXPECT_TRUE(router.findDevice(1)->getDeviceFlag(DEV_FLAG_MAP_CHECKSUM_DIFFERS));
}

TEST_F(IaCycleWorldTest, NineOwlsAnswerInTheirTurn) {
  for (uint8_t a = 5; a <= 9; ++a) {
    owl(a, 255, 1000 * a, 0);
    world_.place(a, {1000.0 * a, 0, 0});
  }
  calcTimeResetTiming_ia(false);
  sendSchedules();
  std::string why;
  std::vector<uint8_t> answeredInCycle2;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(runCycle(&why)) << why;
    if (getTimeResetIndex_ia() % 3 == 2) {
      for (const auto& d : lastDue_)
        if (d.first <= 9) answeredInCycle2.push_back(d.first);
    }
  }
  EXPECT_EQ(answeredInCycle2, (std::vector<uint8_t>{9, 9}));
  for (uint8_t a = 1; a <= 9; ++a) EXPECT_FALSE(router.findDevice(a)->getDeviceFlag(DEV_FLAG_RADIO_FAIL)) << int(a);
}

TEST_F(IaCycleWorldTest, AMobileWithoutOwlPositionsReportsNoPosition) {
  qxsim::SimInverseFirmware bare(world_);
  sendSchedules();
  std::vector<uint8_t> f(2 + 32, 0);
  f[0] = 115;
  f[1] = INV_NIMBET;
  f.resize(2 + fillScheduleRequest(router.findDevice(kStill), INV_NIMBET, f.data() + 2));
  ASSERT_TRUE(bare.takeSchedule(kStill, f.data(), f.size()));
  const uint8_t len = plan(router.getDevice(0));
  qxsim::SimInverseTimeReset q;
  ASSERT_TRUE(qxsim::simDecodeInverseTimeReset(frame_.data() + 1, len, &q, nullptr));
  const auto answers = bare.answersToTimeReset(q, 0.0, [](size_t) { return 0.001; });
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].frame.size(), 58u);
  EXPECT_EQ(answers[0].frame[45] & 0x80, 0x80);
}

TEST_F(IaCycleWorldTest, AnUnfrozenSubmapBuildsFromTheListeningOwlsRanges) {
  sm(0).setFrozen(false);
  router.setControlWord(router.getControlWord() & ~RCW_MAP_FROZEN);
  for (uint8_t a = 1; a <= 4; ++a) {
    router.findDevice(a)->ultrasoundTxFreq = us_freq_nominal[a - 1];
    firmware_.setFilterId(a, getUltrasoundFilterId(us_freq_nominal[a - 1]));
    router.findDevice(a)->clearAllRanges();
    sm(0).findSubmapDevice(a)->posMm = Vector3int(0, 0, 0);  // nothing known: the build places them
  }
  calcTimeResetTiming_ia(false);
  sendSchedules();
  std::string why;
  std::set<uint8_t> listened;
  for (int i = 0; i < 24; ++i) {
    ASSERT_TRUE(runCycle(&why)) << why;
    if (getOwlSubmapMeasurement_ia().address) listened.insert(getOwlSubmapMeasurement_ia().address);
    router.unfreezeEndTimeSec = 0.0;
  }
  EXPECT_EQ(listened, (std::set<uint8_t>{1, 2, 3, 4})) << "each owl listens in turn";
  for (uint8_t r : results_) EXPECT_EQ(r, MBA_PROCESSED);
  // Every pair of owls was measured, and the submap's positions keep the world's distances.
  for (uint8_t a = 1; a <= 4; ++a)
    for (uint8_t b = static_cast<uint8_t>(a + 1); b <= 4; ++b) {
      const RangeTuple* r = router.findDevice(a)->rangesContainer.find(b);
      const RangeTuple* back = router.findDevice(b)->rangesContainer.find(a);
      ASSERT_TRUE(r || back) << int(a) << "-" << int(b);
      const double truth = world_.trueDistanceMm(a, b);
      EXPECT_NEAR(double((r ? r : back)->range3d), truth, 30.0) << int(a) << "-" << int(b);
      const PointInt pa = sm(0).findSubmapDevice(a)->posMm, pb = sm(0).findSubmapDevice(b)->posMm;
      EXPECT_NEAR(std::hypot(double(pa.x - pb.x), double(pa.y - pb.y)), truth, 30.0) << int(a) << "-" << int(b);
    }
}

}  // namespace
