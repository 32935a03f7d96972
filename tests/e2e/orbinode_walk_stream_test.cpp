// The orbinode binary's stream frames on the simulated motherboard's UART while the
// mobile walks among the four beacons handed over frozen in "map.bin": each millimetre
// position frame (0x0011, chosen in "settings.bin") of the mobile, decoded from the
// board's captures, is on the truth at its cycle's time reset, and the beacons frame
// (0x0012) carries the beacons where the map has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "protocols/stream_payloads.h"
#include "soft_functions/cflash.h"
#include "support/frozen_map_walk.h"

namespace {

using qxtest::WalkPoint;
using qxtest::WalkStreamFrame;

constexpr long kPositions = 60;

class OrbinodeWalkStream : public qxtest::FrozenMapWalk {
 protected:
  void SetUp() override { startWalk(streamMillimetrePositions, "measure noise 10 7\n"); }

  // The stream frames until n more positions of the mobile are in.
  void collect(long n, int timeoutMs) {
    const size_t from = streamFrames.size();
    collectStream([&] { return std::count_if(streamFrames.begin() + from, streamFrames.end(), isMobilePosition) >= n; },
                  timeoutMs);
    frames.assign(streamFrames.begin() + from, streamFrames.end());
    positions = std::count_if(frames.begin(), frames.end(), isMobilePosition);
  }

  // The error of a ready position frame against the truth at the time reset of the
  // cycle before it, or of the one before that (a frame held back goes out whenever the
  // UART is free again, which may be after the next time reset).
  double recentError(const WalkStreamFrame& f) {
    WalkPoint p;
    if (!framePosition(f, &p)) return NAN;
    double best = INFINITY;
    const qxtest::WalkCycle* cycle = cycleBefore(f.time);
    for (int k = 0; k < 2 && cycle; k++) {
      if (cycle->measuring) best = std::min(best, qxtest::walkDistance(p, truth(kMobile, cycle->tTR)));
      cycle = cycleBefore(cycle->tTR - 1e-6);
    }
    return best;
  }

  std::vector<WalkStreamFrame> frames;
  long positions = 0;
};

// A cycle of the temporarily unfrozen map measures nothing: the frame after it repeats
// the last position marked not ready. Every ready one is a fix.
TEST_F(OrbinodeWalkStream, ReadyPositionFramesFollowTheTruth) {
  collectFixes(20, 20000);  // past the load's unfreeze and the first cycles
  const std::vector<WalkStreamFrame> early = newStreamFrames();
  collect(kPositions, 30000);
  ASSERT_GE(positions, kPositions) << node.console();

  long ready = 0;
  size_t worstAt = 0;
  double sumSq = 0, worst = 0;
  for (size_t i = 0; i < frames.size(); i++) {
    const WalkStreamFrame& f = frames[i];
    if (!isMobilePosition(f)) continue;
    long long flags = 0;
    ASSERT_TRUE(f.field("flags", &flags)) << f.line;
    const qxtest::WalkCycle* cycle = cycleBefore(f.time);
    ASSERT_NE(cycle, nullptr) << f.line;
    EXPECT_EQ((flags & SPF_NOT_READY) == 0, cycle->measuring) << f.line;
    if (flags & SPF_NOT_READY) continue;
    WalkPoint p;
    ASSERT_TRUE(framePosition(f, &p)) << f.line;
    const double e = qxtest::walkDistance(p, truth(kMobile, cycle->tTR));
    sumSq += e * e;
    if (e > worst) worst = e, worstAt = i;
    ready++;
  }
  ASSERT_GE(ready * 100, positions * 90) << "ready positions";
  const double rms = std::sqrt(sumSq / ready);
  std::printf("%ld position frames, %ld ready: RMS %.1f mm, worst %.1f mm\n", positions, ready, rms, worst);
  EXPECT_LE(rms, 25.0);
  EXPECT_LE(worst, 80.0) << frames[worstAt].line;

  // The beacons frame goes every 10 s (the one of the first pass may have left the
  // board's captures already): the map's four beacons.
  std::vector<WalkStreamFrame> all = early;
  all.insert(all.end(), frames.begin(), frames.end());
  std::string expected = "beacons code=0x0012 k=4 mm";
  for (uint8_t b : beacons())
    expected += " b=" + std::to_string(b) + " at=" + std::to_string(static_cast<int>(corner(b).x)) + "," +
                std::to_string(static_cast<int>(corner(b).y)) + ",0";
  size_t beaconFrames = 0;
  for (const WalkStreamFrame& f : all)
    if (f.line.rfind("beacons ", 0) == 0) {
      EXPECT_EQ(f.line, expected);
      beaconFrames++;
    }
  EXPECT_GE(beaconFrames, 1u);
}

// While the UART is busy nothing goes; the position held back goes out once it is
// free, the newest one (those of the cycles before it are superseded), and the frames
// go on every cycle after that.
TEST_F(OrbinodeWalkStream, ABusyUartDelaysThePositionAndKeepsOnlyTheNewest) {
  collectFixes(20, 20000);
  newStreamFrames();
  const double busyFrom = qxtest::monotonicNow();
  ASSERT_TRUE(sim.ok("uartbusy 1000"));
  const double busyTo = busyFrom + 1.0;
  collect(25, 10000);
  std::vector<WalkStreamFrame> after;
  for (const WalkStreamFrame& f : frames) {
    EXPECT_FALSE(f.time > busyFrom + 0.01 && f.time < busyTo) << "sent while busy: " << f.line;
    if (f.time >= busyTo && isMobilePosition(f)) after.push_back(f);
  }
  ASSERT_GE(after.size(), 10u);
  EXPECT_LT(after[0].time - busyTo, 0.05) << "held back, then sent at once";
  long long flags = 0;
  ASSERT_TRUE(after[0].field("flags", &flags));
  ASSERT_EQ(flags & SPF_NOT_READY, 0) << after[0].line;
  EXPECT_LE(recentError(after[0]), 80.0) << after[0].line;
  EXPECT_LT(after[9].time - after[0].time, 1.5) << "one a cycle again";
}

}  // namespace
