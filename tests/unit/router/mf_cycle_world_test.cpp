// Whole multi-frequency cycles in one process: several mobiles on their own
// frequencies walk separate loops through the simulated beacons, which read the
// modem's time resets and answer them; every mobile of a cycle is positioned from the
// items of the receivers' answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "nia_cycle_world_fixture.h"
#include "router/router_mfnia.h"

namespace {

// One mobile's fixes: the error of each against the truth at its time reset, mm.
struct Track {
  std::vector<double> errors;
  int fixes() const { return static_cast<int>(errors.size()); }
  double worst() const { return errors.empty() ? 0.0 : *std::max_element(errors.begin(), errors.end()); }
  double rms() const {
    double sq = 0.0;
    for (double e : errors) sq += e * e;
    return errors.empty() ? 0.0 : std::sqrt(sq / errors.size());
  }
};

class MfCycleWorldTest : public NiaCycleWorldTest {
 protected:
  void TearDown() override {
    saveable_data_cflash.mode_saveable.mode_b12 &= static_cast<uint8_t>(~0x40);
    mfNIASetCyclesAndFreqsNum(0, 0);
    NiaCycleWorldTest::TearDown();
  }

  // Mobile 20 (the fixture's) and more from 21 on, each on the frequency given, each on
  // a loop of its own inside the square; multi-frequency mode on.
  void mobilesOn(const std::vector<uint16_t>& hz) {
    router.setControlWord(router.getControlWord() | RCW_MULTI_FREQUENCY);
    for (size_t k = 0; k < hz.size(); ++k) {
      const uint8_t a = static_cast<uint8_t>(kMobile + k);
      MobileDevice* m = k == 0 ? mobile_ : addMobile(a);
      m->currentSubmapId = 0;
      m->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
      m->ultrasoundTxFreqId = getUltrasoundFilterId(hz[k]);
      mobiles_.push_back(m);
      const double lo = 1500.0 + 500.0 * k, hi = 8500.0 - 500.0 * (k % 3);
      world_.setPath(a, {{lo, lo, 0}, {hi, lo, 0}, {hi, hi, 0}, {lo, hi, 0}}, kSpeedMmS);
      world_.setMobileFrequency(a, hz[k]);
    }
    router.reassignMultiFreqNIAPlanning();
    ASSERT_TRUE(router.is_MFNIA_Active());
  }

  // One cycle as the modem runs it: plan, the beacons answer, the answers are taken and
  // every transmitter of the cycle gets its map update. Returns how many mobiles got a fix.
  int runMfCycle() {
    for (MobileDevice* m : mobiles_) m->map_data.posGlobal.mapPosState = notReady;
    std::vector<uint8_t> frame(TIME_RESET_NIA_BUF, 0);
    const uint8_t len = time_reset_prepare_request_nia(mobile_, frame.data());
    qxsim::SimTimeReset q;
    std::string why;
    EXPECT_TRUE(qxsim::simDecodeTimeReset(frame.data() + 1, len, &q, &why)) << why;
    EXPECT_TRUE(q.multiFrequency());
    firstRxBeaconReply_nia = true;
    const double tTR = boardTime();
    for (const qxsim::SimPlannedAnswer& a : world_.answersToTimeReset(q, tTR, [](size_t) { return 0.001; })) {
      lastResults_.push_back(mb_master_process_frame(a.frame.data(), static_cast<uint16_t>(a.frame.size())));
      functions_.push_back(a.frame[1]);
    }
    int fixed = 0;
    for (MobileDevice* m : mobiles_) {
      if (!router.totalEmissionModeActive() && getLastTxAddress(m->ultrasoundTxFreqId) != m->address) continue;
      router.mapUpdateAfterCycle(m->address, false);
      if (m->getMapPosState() == notReady) continue;
      ++fixed;
      qxsim::SimPosition truth;
      world_.positionAt(m->address, tTR, &truth);
      const Vector3int& p = m->map_data.posGlobal.posMm;
      tracks_[m->address].errors.push_back(std::hypot(p.x - truth.x, p.y - truth.y));
    }
    clock_.advance(get_router_delay_between_time_reset_us() / 1e6);
    return fixed;
  }

  void expectNoFailures() {
    for (uint8_t a = 1; a <= 4; ++a) EXPECT_EQ(router.findDevice(a)->radio_requests_fail_num, 0) << int(a);
    for (const MobileDevice* m : mobiles_) EXPECT_EQ(m->radio_requests_fail_num, 0) << int(m->address);
    for (uint8_t r : lastResults_) EXPECT_EQ(r, MBA_PROCESSED);
  }

  std::vector<MobileDevice*> mobiles_;
  std::map<uint8_t, Track> tracks_;
  std::vector<uint8_t> functions_;
};

TEST_F(MfCycleWorldTest, ThreeMobilesAreAllPositionedInTheSameCycles) {
  mobilesOn({19000, 25000, 31000});
  world_.noiseSigmaMm = 10.0;
  world_.seed(11);
  const int cycles = 150;
  int allThree = 0;
  for (int k = 0; k < cycles; ++k)
    if (runMfCycle() == 3) ++allThree;
  EXPECT_GE(allThree, cycles * 95 / 100);
  for (const auto& e : tracks_) {
    std::printf("MOBILE %d fixes %d rms %.2f worst %.2f\n", e.first, e.second.fixes(), e.second.rms(), e.second.worst());
    EXPECT_GE(e.second.fixes(), cycles * 95 / 100) << int(e.first);
    EXPECT_LE(e.second.rms(), 25.0) << int(e.first);
  }
  EXPECT_EQ(tracks_.size(), 3u);
  expectNoFailures();
}

// In total emission the mode byte tells the beacons, and every awake mobile is
// positioned every cycle; a sleeping one takes no part.
TEST_F(MfCycleWorldTest, TotalEmissionPositionsEveryAwakeMobileEveryCycle) {
  mobilesOn({19000, 25000, 31000, 37000});
  saveable_data_cflash.mode_saveable.mode_b12 |= 0x40;
  ASSERT_TRUE(router.totalEmissionModeActive());
  mobiles_[3]->activity_mode = amSleeping;
  world_.setAsleep(kMobile + 3, true);
  const int cycles = 40;
  for (int k = 0; k < cycles; ++k) EXPECT_EQ(runMfCycle(), 3) << k;
  for (uint8_t a = kMobile; a < kMobile + 3; ++a) {
    EXPECT_EQ(tracks_[a].fixes(), cycles) << int(a);
    EXPECT_LE(tracks_[a].worst(), 10.0) << int(a);
  }
  EXPECT_EQ(tracks_.count(kMobile + 3), 0u);
  expectNoFailures();
}

// Six frequencies: each receiver's items continue in function 84, and all six mobiles
// are positioned.
TEST_F(MfCycleWorldTest, SixFrequenciesUseTheContinuation) {
  mobilesOn({19000, 25000, 31000, 37000, 45000, 22000});
  const int cycles = 40;
  for (int k = 0; k < cycles; ++k) EXPECT_EQ(runMfCycle(), 6) << k;
  EXPECT_NE(std::count(functions_.begin(), functions_.end(), 84), 0);
  for (const auto& e : tracks_) EXPECT_LE(e.second.worst(), 10.0) << int(e.first);
  EXPECT_EQ(tracks_.size(), 6u);
  expectNoFailures();
  EXPECT_EQ(router.delayedConfirmDevice, nullptr);  // every continuation came
}

}  // namespace
