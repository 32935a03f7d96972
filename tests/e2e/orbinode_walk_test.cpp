// The orbinode binary against the simulated motherboard program, from scratch, in the
// default world (four beacons at the corners of a 10 m square, a mobile walking a loop
// inside it) with 10 mm range noise: the devices join, the beacons transmit in build
// cycles, the published beacons come out with the world's shape, and the walking
// mobile's published fixes, once the beacons' frame is fitted onto the true one, follow
// the truth. The board is asked for its time since the reset after each time reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/mboard/sim_motherboard.h"
#include "sim/radio/sim_measure.h"
#include "support/orbinode_process.h"
#include "support/settings_file.h"
#include "support/sim_world_reads.h"
#include "support/temp_dir.h"

namespace {

// Radio address 1, 500 kbit/s, as scripts/run.sh sets it.
const char* const kRadio = "01010200000220a10700000000000000000000000000";

// A copy of the default world with 10 mm noise, the mobile asking for the beacons pack.
const char* const kWorld =
    "dev add 1 type 22 announce\n"
    "dev add 2 type 22 announce\n"
    "dev add 3 type 22 announce\n"
    "dev add 4 type 22 announce\n"
    "dev add 20 type 23 announce\n"
    "measure place 1 0 0 0\n"
    "measure place 2 10000 0 0\n"
    "measure place 3 10000 10000 0\n"
    "measure place 4 0 10000 0\n"
    "measure path 20 500 2000 2000 0 8000 2000 0 8000 8000 0 2000 8000 0\n"
    "measure noise 10 7\n"
    "measure pack on\n";

const std::vector<uint8_t> kBeacons = {1, 2, 3, 4};
constexpr uint8_t kMobile = 20;
constexpr size_t kFixes = 20;  // about 15 s of the walk

using Point = qxtest::WalkPoint;

double distance(const Point& a, const Point& b) { return qxtest::walkDistance(a, b); }

// The best rigid map (rotation, optionally after a reflection, and a shift) of from onto to.
class RigidFit {
 public:
  RigidFit(const std::vector<Point>& from, const std::vector<Point>& to) {
    const RigidFit plain(from, to, false), mirrored(from, to, true);
    *this = plain.residual(from, to) <= mirrored.residual(from, to) ? plain : mirrored;
  }
  Point apply(Point p) const {
    if (mirror_) p.y = -p.y;
    const double c = std::cos(angle_), s = std::sin(angle_);
    return {c * (p.x - from_.x) - s * (p.y - from_.y) + to_.x, s * (p.x - from_.x) + c * (p.y - from_.y) + to_.y};
  }
  double residual(const std::vector<Point>& from, const std::vector<Point>& to) const {
    double sum = 0;
    for (size_t i = 0; i < from.size(); i++) sum += std::pow(distance(apply(from[i]), to[i]), 2);
    return sum;
  }

 private:
  RigidFit(const std::vector<Point>& from, const std::vector<Point>& to, bool mirror) : mirror_(mirror) {
    std::vector<Point> f = from;
    if (mirror_)
      for (Point& p : f) p.y = -p.y;
    from_ = centroid(f);
    to_ = centroid(to);
    double dot = 0, cross = 0;
    for (size_t i = 0; i < f.size(); i++) {
      const double ax = f[i].x - from_.x, ay = f[i].y - from_.y, bx = to[i].x - to_.x, by = to[i].y - to_.y;
      dot += ax * bx + ay * by;
      cross += ax * by - ay * bx;
    }
    angle_ = std::atan2(cross, dot);
  }
  static Point centroid(const std::vector<Point>& v) {
    Point c;
    for (const Point& p : v) c = {c.x + p.x / v.size(), c.y + p.y / v.size()};
    return c;
  }

  bool mirror_ = false;
  double angle_ = 0;
  Point from_, to_;  // the centroids, from_ in the (mirrored) source frame
};

using Published = qxtest::WalkPublished;

class OrbinodeWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir.file("world")) << kWorld;
    ASSERT_TRUE(sim.start(dir.path(), "", dir.file("world")));
    ASSERT_TRUE(sim.setBoard(kRadio));
    writeSettingsWithWindowOne();
    ASSERT_TRUE(node.start(dir.path(), &sim));
    ASSERT_TRUE(node.waitStarted()) << node.console();
  }

  // The factory settings, except that the positions filter averages over one fix only,
  // so that each published fix answers for the truth at its own time.
  void writeSettingsWithWindowOne() {
    qxtest::writeSettingsFile(dir.file("settings.bin"),
                              [] { saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 1; });
  }

  bool published(uint8_t address, Published* out) { return qxtest::simPublished(sim, address, out); }
  Point truth(uint8_t address, double t) { return qxtest::simTruth(sim, address, t); }
  std::vector<Point> trueBeacons() {
    std::vector<Point> out;
    for (uint8_t a : kBeacons) out.push_back(truth(a, 0));
    return out;
  }

  // The published beacons, when every one is there with each of the pairwise distances
  // within tolerance of the world's.
  bool beaconsInShape(std::vector<Point>* out, std::string* why) {
    const std::vector<Point> real = trueBeacons();
    std::vector<Point> got;
    for (uint8_t a : kBeacons) {
      Published p;
      if (!published(a, &p)) return *why = "beacon " + std::to_string(a) + " not published", false;
      got.push_back(p.p);
    }
    for (size_t i = 0; i < got.size(); i++)
      for (size_t j = i + 1; j < got.size(); j++) {
        const double err = std::fabs(distance(got[i], got[j]) - distance(real[i], real[j]));
        if (err > 20.0) return *why = "pair " + std::to_string(i) + "-" + std::to_string(j) + " off by " +
                                      std::to_string(err) + " mm", false;
      }
    *out = got;
    return true;
  }

  // When the mobile's last time reset before t went on air (its fix is the truth then).
  bool lastMobileTimeReset(double t, double* at) {
    bool found = false;
    for (const auto& tr : qxtest::capturedTimeResets(sim))
      if (tr.second.transmitter == kMobile && tr.first <= t) *at = tr.first, found = true;
    return found;
  }

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
};

TEST_F(OrbinodeWalk, BeaconsAndTheWalkingMobileArePublishedCloseToTheTruth) {
  std::vector<Point> beacons;
  std::string why;
  ASSERT_TRUE(qxtest::waitUntil([&] { return beaconsInShape(&beacons, &why); }, 60000))
      << why << "\n" << node.console();

  // Every beacon transmitted in a cycle of its own.
  std::set<uint8_t> transmitters;
  for (const auto& tr : qxtest::capturedTimeResets(sim)) transmitters.insert(tr.second.transmitter);
  for (uint8_t a : kBeacons) EXPECT_EQ(transmitters.count(a), 1u) << "beacon " << int(a) << " never transmitted";

  // The mobile's fixes over a stretch of its walk, each against the truth at its time.
  // While it asks for the beacons pack the pack goes out in its coordinates' place.
  ASSERT_TRUE(sim.ok("measure pack off"));
  const RigidFit fit(beacons, trueBeacons());
  std::map<double, std::pair<Point, Point>> fixes;  // by publish time: the fix, the truth
  qxtest::waitUntil(
      [&] {
        Published p;
        double tTR = 0;
        if (published(kMobile, &p) && p.function == 94 && !fixes.count(p.t) && lastMobileTimeReset(p.t, &tTR))
          fixes[p.t] = {p.p, truth(kMobile, tTR)};
        return fixes.size() >= kFixes;
      },
      60000);
  ASSERT_GE(fixes.size(), kFixes) << node.console();
  double sum = 0;
  for (const auto& f : fixes) sum += std::pow(distance(fit.apply(f.second.first), f.second.second), 2);
  const double rms = std::sqrt(sum / fixes.size());
  std::printf("%zu fixes, RMS %.1f mm after the beacons' fit\n", fixes.size(), rms);
  EXPECT_LE(rms, 50.0);

  // The board's time since the reset is asked after each time reset, before the next.
  const auto resets = qxtest::capturedTimeResets(sim);
  const std::vector<qxtest::SimCapture> asks = sim.captures(17);
  ASSERT_GE(resets.size(), 2u);
  for (size_t i = 0; i + 1 < resets.size(); i++) {
    const bool asked = std::any_of(asks.begin(), asks.end(), [&](const qxtest::SimCapture& c) {
      return c.time >= resets[i].first && c.time <= resets[i + 1].first;
    });
    EXPECT_TRUE(asked) << "no command 17 after the time reset at " << resets[i].first;
  }
}

}  // namespace
