// A mobile walking through simulated beacons, positioned cycle by cycle from the
// ranges the beacons report to the modem's own time resets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "nia_cycle_world_fixture.h"

namespace {

// Errors are counted for cycles that gave a fix; with no fix rms() returns 0 instead of dividing
// by zero, so a test must check fixes as well as the error limits.
struct Walk {
  int cycles = 0;
  int fixes = 0;
  double worstMm = 0.0;
  double sumSq = 0.0;
  double rms() const { return fixes ? std::sqrt(sumSq / fixes) : 0.0; }
};

class NiaWalkTest : public NiaCycleWorldTest {
 protected:
  // The truth is taken at the time read before runCycle, which does not move the clock, so tTR is
  // the moment of the time reset itself. The state is set to notReady before each cycle so that a
  // fix left from the cycle before cannot be counted again.
  Walk walk(int cycles) {
    Walk w;
    for (int k = 0; k < cycles; ++k) {
      const double tTR = boardTime();
      mobile_->map_data.posGlobal.mapPosState = notReady;
      std::string why;
      EXPECT_TRUE(runCycle(&why)) << why;
      ++w.cycles;
      if (mobile_->getMapPosState() != notReady) {
        const double e = errorMm(tTR);
        ++w.fixes;
        w.sumSq += e * e;
        if (e > w.worstMm) w.worstMm = e;
      }
      // The period is in microseconds and the fake clock in seconds. Stepping after the error is
      // taken starts the next cycle one period later on the path.
      clock_.advance(get_router_delay_between_time_reset_us() / 1e6);
    }
    std::printf("WALK cycles %d fixes %d rms %.2f worst %.2f\n", w.cycles, w.fixes, w.rms(), w.worstMm);
    return w;
  }
};

TEST_F(NiaWalkTest, ExactRangesPutEveryFixOnTheTruth) {
  const Walk w = walk(60);
  EXPECT_GE(w.fixes, 57);
  EXPECT_LE(w.worstMm, 10.0);
  for (uint8_t a = 1; a <= 4; ++a) EXPECT_EQ(router.findDevice(a)->radio_requests_fail_num, 0) << int(a);
  EXPECT_EQ(mobile_->radio_requests_fail_num, 0);
  for (uint8_t r : lastResults_) EXPECT_EQ(r, MBA_PROCESSED);
}

TEST_F(NiaWalkTest, NoisyRangesStayWithinTheirTolerance) {
  world_.noiseSigmaMm = 10.0;
  world_.seed(7);
  const Walk w = walk(220);
  EXPECT_GE(w.fixes, 200);
  // This is the tighter bound for the 220 cycles: 220 * 95 / 100 gives 209 fixes.
  EXPECT_GE(w.fixes, w.cycles * 95 / 100);
  EXPECT_LE(w.rms(), 25.0);
  EXPECT_LE(w.worstMm, 80.0);
}

// Sound 10 degrees warmer than the modem assumes runs faster: ranges come out short.
TEST_F(NiaWalkTest, ATemperatureSettingThatMatchesTheAirBringsTheFixesBack) {
  world_.temperatureC = 33.0;
  const Walk off = walk(20);
  EXPECT_GT(off.worstMm, 40.0);
  // The ranges of the last cycle come out about 1.7 % short.
  const double tLast = boardTime() - get_router_delay_between_time_reset_us() / 1e6;
  int checked = 0;
  for (uint8_t i = 0; i < LAST_US_RANGES_RING; ++i) {
    const tdevices_us_range_simple e = get_last_us_range_item(i);
    if (e.tx_adr != kMobile || e.rx_adr == 0) continue;
    // The clock has already moved past the last cycle, so the true distance is taken one period
    // back, at tLast. Ratios between 0.979 and 0.987 count.
    const double ratio = e.range_mm / world_.trueDistanceMm(kMobile, e.rx_adr, tLast);
    if (std::fabs(ratio - 0.983) < 0.004) ++checked;
  }
  EXPECT_GE(checked, 4);
  // The setting counts degrees above 23, so 10 stands for the 33 degrees of the simulated air.
  saveable_data_cflash.router_saveable.temperature_air_minus23 = 10;
  const Walk back = walk(40);
  EXPECT_GE(back.fixes, 38);
  EXPECT_LE(back.worstMm, 10.0);
}

}  // namespace
