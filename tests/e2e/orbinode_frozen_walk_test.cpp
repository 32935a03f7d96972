// The orbinode binary against the simulated motherboard program, with the four beacons
// of the default world handed over frozen in "map.bin": every fix the modem publishes
// by radio for the walking mobile is checked against the truth when its cycle's time
// reset went on air (the position filters' window set to 1), or against the mean of
// the true places over the window the factory settings average.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "soft_functions/cflash.h"
#include "support/frozen_map_walk.h"

namespace {

using qxtest::WalkFix;
using qxtest::WalkPoint;

struct Errors {
  size_t fixes = 0;
  double worst = 0, sumSq = 0;
  // A fix is paired with the last time reset heard before it was published: on a loaded
  // machine a fix sent late pairs with the next cycle and reads one cycle's walk off.
  size_t within10mm = 0;
  double rms() const { return fixes ? std::sqrt(sumSq / fixes) : 0.0; }
  void add(double e) {
    fixes++;
    within10mm += e <= 10.0;
    sumSq += e * e;
    worst = std::max(worst, e);
  }
};

class OrbinodeFrozenWalk : public qxtest::FrozenMapWalk {
 protected:
  // Each fix against the mean of the true places at the last `window` time resets of
  // the mobile's measuring cycles up to its own.
  Errors errorsAgainstWindow(const std::vector<WalkFix>& fixes, size_t window) {
    std::vector<double> measured;
    for (const qxtest::WalkCycle& c : mobileCycles)
      if (c.measuring) measured.push_back(c.tTR);
    Errors e;
    for (const WalkFix& f : fixes) {
      const auto end = std::upper_bound(measured.begin(), measured.end(), f.tTR);
      if (end - measured.begin() < static_cast<long>(window)) continue;
      WalkPoint mean;
      for (auto it = end - static_cast<long>(window); it != end; ++it) {
        const WalkPoint t = truth(kMobile, *it);
        mean = {mean.x + t.x / window, mean.y + t.y / window};
      }
      e.add(qxtest::walkDistance(f.p, mean));
    }
    std::printf("%zu fixes in %zu measuring cycles, against a window of %zu: RMS %.1f mm, worst %.1f mm\n", e.fixes,
                measuringCycles(fixes), window, e.rms(), e.worst);
    return e;
  }

  // No device failed a radio request (each was sent some).
  void expectNoRadioFailure() {
    std::vector<uint8_t> devices = beacons();
    devices.push_back(kMobile);
    qxtest::expectNoRadioFailure(dir, devices);
  }

  void expectAFixInMostCycles(const std::vector<WalkFix>& fixes) const {
    EXPECT_GE(fixes.size() * 100, measuringCycles(fixes) * 95);
  }

  // The fixes after the first few (the load's unfreeze and the first cycles).
  std::vector<WalkFix> settledFixes(size_t n) {
    collectFixes(kSettleFixes, 20000);
    const std::vector<WalkFix> fixes = collectFixes(n, 60000);
    EXPECT_GE(fixes.size(), n) << node.console();
    return fixes;
  }

  static constexpr size_t kSettleFixes = 20;
};

void windowOne() { saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 1; }

TEST_F(OrbinodeFrozenWalk, ExactRangesPutEveryFixOnTheTruthAtItsTimeReset) {
  startWalk(windowOne);
  const std::vector<WalkFix> fixes = settledFixes(40);
  const Errors e = errorsAgainstWindow(fixes, 1);
  EXPECT_GE(e.fixes, 40u);
  EXPECT_LE(e.worst, 10.0);
  expectAFixInMostCycles(fixes);
  expectNoRadioFailure();
}

TEST_F(OrbinodeFrozenWalk, NoisyRangesStayWithinTheirTolerance) {
  startWalk(windowOne, "measure noise 10 7\n");
  const std::vector<WalkFix> fixes = settledFixes(200);
  const Errors e = errorsAgainstWindow(fixes, 1);
  EXPECT_GE(e.fixes, 200u);
  EXPECT_LE(e.rms(), 25.0);
  EXPECT_LE(e.worst, 80.0);
  expectAFixInMostCycles(fixes);
  expectNoRadioFailure();
}

// The factory settings' window: each fix follows the mean of the truth over its
// window's cycles (a window under 2 averages nothing: the fix itself).
TEST_F(OrbinodeFrozenWalk, WithTheFactoryWindowFixesFollowTheMeanOfTheTruthOverTheWindow) {
  cflash_set_default_router(true);
  const size_t window = std::max<size_t>(1, saveable_data_cflash.router_saveable.nimbetsPosWindowSize);
  startWalk([] {}, "measure noise 10 7\n");
  const std::vector<WalkFix> fixes = settledFixes(100);
  const Errors e = errorsAgainstWindow(fixes, window);
  EXPECT_GE(e.fixes, 100u - window);
  EXPECT_LE(e.rms(), 25.0);
  EXPECT_LE(e.worst, 80.0);
  expectAFixInMostCycles(fixes);
}

// Air 10 degrees warmer than the modem assumes carries sound faster: the ranges come
// out about 1.7 % short and the fixes off, until the modem's setting matches the air.
TEST_F(OrbinodeFrozenWalk, AirWarmerThanTheModemAssumesPutsTheFixesOff) {
  startWalk(windowOne, "measure temperature 33\n");
  const Errors e = errorsAgainstWindow(settledFixes(20), 1);
  EXPECT_GE(e.fixes, 20u);
  EXPECT_GT(e.rms(), 40.0);
}

TEST_F(OrbinodeFrozenWalk, ATemperatureSettingThatMatchesTheAirBringsTheFixesBack) {
  startWalk(
      [] {
        windowOne();
        saveable_data_cflash.router_saveable.temperature_air_minus23 = 10;
      },
      "measure temperature 33\n");
  const std::vector<WalkFix> fixes = settledFixes(40);
  const Errors e = errorsAgainstWindow(fixes, 1);
  EXPECT_GE(e.fixes, 40u);
  EXPECT_GE(e.within10mm * 10, e.fixes * 9);
  EXPECT_LE(e.rms(), 25.0);
  expectAFixInMostCycles(fixes);
}

}  // namespace
