// The modem's positioning and map building checked against an independent
// double-precision least-squares multilateration on the same simulated scenes: a square
// of four beacons and a triangle of three, mobiles on a grid inside and around them,
// exact ranges and seeded Gaussian range noise.
#include <cmath>
#include <cstdio>
#include <string>

#include "positioning_fixture.h"
#include "support/reference_solver.h"

namespace {

// Collects squared errors of both solvers over the same fixes, so their RMS values compare
// directly. Failed points are counted but add nothing to the sums. With no fixes the RMS is 0,
// which looks perfect, so the tests also demand a minimum n.
struct Stats {
  double sysSq = 0.0;
  double refSq = 0.0;
  double maxAxisDiff = 0.0;  // system against reference, mm
  int n = 0;
  int failed = 0;
  double sysRms() const { return n ? std::sqrt(sysSq / n) : 0.0; }
  double refRms() const { return n ? std::sqrt(refSq / n) : 0.0; }
};

refsolve::P3 toP3(const Vector3int& v) { return refsolve::P3{double(v.x), double(v.y), double(v.z)}; }

// In 2D both solvers are given the true height, so z is left out of the error there.
double errNorm(const refsolve::P3& a, const Vector3int& truth, bool withZ) {
  const double dx = a.x - truth.x, dy = a.y - truth.y, dz = withZ ? a.z - truth.z : 0.0;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The square is level, while the triangle's corners differ in height by up to 400 mm, so its
// scenes also cover a sloping beacon plane.
const std::vector<Vector3int> kSquare = {{0, 0, 3000}, {8000, 0, 3000}, {8000, 8000, 3000}, {0, 8000, 3000}};
const std::vector<Vector3int> kTriangle = {{0, 0, 3000}, {9000, 0, 2800}, {4000, 7000, 2600}};

class PositioningReferenceTest : public PositioningTest {
 protected:
  // A raster over the beacons' outline and 0.5 m beyond it, walked row by row so that
  // each fix is predicted from the previous one; for the triangle only points within
  // the outline widened by a small margin.
  static std::vector<Vector3int> mobilePath(const std::vector<Vector3int>& beacons, int32_t z) {
    std::vector<Vector3int> pts;
    const bool triangle = beacons.size() == 3;
    for (int32_t y = -500; y <= 8500; y += 600) {
      // Sixteen columns from -500 to 8500 in 600 mm steps; with as many rows, the square gets 256
      // points.
      for (int32_t i = 0; i <= 15; i++) {
        const int32_t x = (y / 600) % 2 == 0 ? -500 + i * 600 : 8500 - i * 600;
        if (triangle && !nearTriangle(beacons, x, y)) continue;
        pts.emplace_back(x, y, z);
      }
    }
    return pts;
  }

  // Computes barycentric weights, which are all at least 0 inside the triangle and add up to 1.
  // The limit of -0.08 widens each side by 8 % of the triangle's height over it. For kTriangle the
  // third weight is y / 7000, so the row at y = -500 (weight -0.071) can still pass. The corners
  // must not lie on one line, or det is 0.
  static bool nearTriangle(const std::vector<Vector3int>& t, double x, double y) {
    const double x1 = t[0].x, y1 = t[0].y, x2 = t[1].x, y2 = t[1].y, x3 = t[2].x, y3 = t[2].y;
    const double det = (y2 - y3) * (x1 - x3) + (x3 - x2) * (y1 - y3);
    const double l1 = ((y2 - y3) * (x - x3) + (x3 - x2) * (y - y3)) / det;
    const double l2 = ((y3 - y1) * (x - x3) + (x1 - x3) * (y - y3)) / det;
    return l1 >= -0.08 && l2 >= -0.08 && 1.0 - l1 - l2 >= -0.08;
  }

  // Moves one mobile along the path and solves every point twice, by the submap and by the
  // reference, from the same ranges. The returned Stats hold the errors of both against the truth
  // and their largest difference from each other.
  Stats run(const std::vector<Vector3int>& beacons, bool mode3d, double sigma, uint32_t seed) {
    Submap& s = submapAt(beacons, true);
    // Must follow submapAt(), which switches the submap to 2D.
    if (mode3d) s.controlWord |= SM_CW_MODE_3D;
    const int32_t mobileZ = 1000;
    const std::vector<Vector3int> path = mobilePath(beacons, mobileZ);
    Device* mob = mobile(path[0], mobileZ);
    // The seed fixes the noise sequence, so a failing run can be repeated exactly.
    refsolve::RangeNoise noise(seed, sigma);
    Stats st;
    refsolve::P3 centre;
    for (const Vector3int& b : beacons) {
      centre.x += b.x / double(beacons.size());
      centre.y += b.y / double(beacons.size());
      centre.z += b.z / double(beacons.size());
    }
    for (const Vector3int& truth : path) {
      std::vector<double> err(beacons.size());
      for (double& e : err) e = noise();
      measureMobile(s, mob, truth, err);
      std::vector<refsolve::Anchor> anchors;
      for (uint8_t i = 0; i < s.getDevicesCount(); i++) {
        // The anchors take the range stored in the mobile, already rounded to whole millimetres,
        // so both solvers get identical input and rounding cannot count against only one of them.
        anchors.push_back({toP3(beacons[i]), double(mob->get3dRange(s.getDevice(i), 0))});
      }
      // Only the state is reset. The position stays, so the next fix is still predicted from the
      // previous one, while a point without a fix is counted as failed.
      mob->map_data.posGlobal.mapPosState = notReady;
      if (!mode3d) mob->map_data.posGlobal.posMm.z = truth.z;  // the mobile's own height is known in 2D
      s.update(mob, MeasuredDistances);
      const bool fixed = mob->getMapPosState() == ultrasound;
      // In 3D the ranges also fit a mirror point above the beacon plane. Starting 1500 mm below
      // the beacons' centre, at 1500 mm for the square and 1300 mm for the triangle, leads the
      // iteration to the lower root, where the mobile is.
      const refsolve::P3 start = mode3d ? refsolve::P3{centre.x, centre.y, centre.z - 1500.0}
                                        : refsolve::P3{centre.x, centre.y, double(truth.z)};
      refsolve::P3 ref;
      const bool refOk = refsolve::multilaterate(anchors, start, !mode3d, ref);
      // A point counts only if both solvers succeed; otherwise the two RMS values would cover
      // different points.
      if (!fixed || !refOk) {
        st.failed++;
        continue;
      }
      const Vector3int sys = global(mob);
      st.sysSq += std::pow(errNorm(toP3(sys), truth, mode3d), 2);
      st.refSq += std::pow(errNorm(ref, truth, mode3d), 2);
      st.maxAxisDiff = std::fmax(st.maxAxisDiff, std::fabs(sys.x - ref.x));
      st.maxAxisDiff = std::fmax(st.maxAxisDiff, std::fabs(sys.y - ref.y));
      if (mode3d) st.maxAxisDiff = std::fmax(st.maxAxisDiff, std::fabs(sys.z - ref.z));
      st.n++;
    }
    return st;
  }

  // report() is protected, and the free function below needs it.
  friend void expectNearReference(const std::string& name, double sigma, const Stats& st);
  static void report(const std::string& scene, double sigma, const Stats& st) {
    std::printf("[ reference ] %-22s noise %4.0f mm: %3d fixes, %d failed, RMS system %7.2f mm, reference %7.2f mm,"
                " max axis diff %6.2f mm\n",
                scene.c_str(), sigma, st.n, st.failed, st.sysRms(), st.refRms(), st.maxAxisDiff);
  }
};

struct SceneCase {
  const char* name;
  bool square;
  bool mode3d;
};

class ReferenceScenes : public PositioningReferenceTest, public ::testing::WithParamInterface<SceneCase> {};

// Without added noise only the rounding of ranges and positions to whole millimetres should
// separate the solvers, hence the small limit per axis.
TEST_P(ReferenceScenes, ExactRangesAgreeWithTheReferenceWithinMillimetres) {
  const SceneCase& c = GetParam();
  const Stats st = run(c.square ? kSquare : kTriangle, c.mode3d, 0.0, 1);
  report(std::string(c.name) + " exact", 0.0, st);
  EXPECT_EQ(st.failed, 0);
  // With an empty path nothing would fail and the largest difference would stay 0, so the number
  // of fixes is checked too.
  EXPECT_GT(st.n, 40);
  EXPECT_LE(st.maxAxisDiff, 4.0);
}

// Seeded Gaussian noise on every range: the system's error against the truth stays
// close to that of the least-squares reference.
void expectNearReference(const std::string& name, double sigma, const Stats& st) {
  PositioningReferenceTest::report(name, sigma, st);
  EXPECT_EQ(st.failed, 0);
  EXPECT_GT(st.n, 40);
  // The limit scales with the reference because noise hurts both solvers: for a reference RMS of
  // 12 mm the system may reach 12 * 1.25 + 1 = 16 mm. The extra millimetre allows for
  // whole-millimetre positions.
  EXPECT_LE(st.sysRms(), st.refRms() * 1.25 + 1.0);
}

TEST_P(ReferenceScenes, Noise10mmIsNotMuchWorseThanTheReference) {
  const SceneCase& c = GetParam();
  expectNearReference(c.name, 10.0, run(c.square ? kSquare : kTriangle, c.mode3d, 10.0, 20240610u));
}

TEST_P(ReferenceScenes, Noise30mmIsNotMuchWorseThanTheReference) {
  const SceneCase& c = GetParam();
  expectNearReference(c.name, 30.0, run(c.square ? kSquare : kTriangle, c.mode3d, 30.0, 20240630u));
}

INSTANTIATE_TEST_SUITE_P(Scenes, ReferenceScenes,
                         ::testing::Values(SceneCase{"square 4 beacons 2D", true, false},
                                           SceneCase{"square 4 beacons 3D", true, true},
                                           SceneCase{"triangle 3 beacons 2D", false, false},
                                           SceneCase{"triangle 3 beacons 3D", false, true}),
                         [](const ::testing::TestParamInfo<SceneCase>& i) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "square 4 beacons 2D" becomes "square_4_beacons_2D".
                           std::string n = i.param.name;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

// Map building from exact inter-beacon ranges: the base at the origin, the second
// beacon on +x, the third on +y, and every pairwise distance as in the truth.
class BuildReference : public PositioningReferenceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BuildReference, ExactRangesReproduceTheBeaconGeometry) {
  const std::vector<Vector3int> truth =
      GetParam() ? std::vector<Vector3int>{{1000, 2000, 3000}, {7500, 1500, 2900}, {8200, 9000, 3100}, {500, 8000, 2700}}
                 : std::vector<Vector3int>{{1000, 2000, 3000}, {9000, 4000, 2800}, {4000, 9500, 2600}};
  std::vector<Vector3int> start;
  // Only the heights are given. All beacons start at x = y = 0, so the horizontal layout has to
  // come from the ranges.
  for (const Vector3int& t : truth) start.emplace_back(0, 0, t.z);
  // Not frozen, because a frozen submap moves no beacon.
  Submap& s = submapAt(start, false);
  rangesBetween(s, truth);
  s.update(s.getDevice(0), SimulatedDistances);
  double worst = 0.0;
  for (uint8_t i = 0; i < s.getDevicesCount(); i++) {
    // Starting at i + 1 visits each pair once, six pairs for four beacons. Distances are compared
    // instead of coordinates because the built map has its own origin and direction, unlike the
    // truth.
    for (uint8_t j = static_cast<uint8_t>(i + 1); j < s.getDevicesCount(); j++) {
      const Vector3int a = s.getSubmapDevice(i)->posMm;
      const Vector3int b = s.getSubmapDevice(j)->posMm;
      worst = std::fmax(worst, std::fabs(double(trueRange(a, b)) - trueRange(truth[i], truth[j])));
    }
  }
  std::printf("[ reference ] build of %zu beacons: worst pairwise distance error %.1f mm\n", truth.size(), worst);
  EXPECT_LE(worst, 3.0);
  // Pairwise distances stay the same when the whole map is shifted, turned or mirrored. These
  // checks pin down the rest: the base fixes the shift, the second beacon the turn and the third
  // the mirror side.
  EXPECT_EQ(s.getSubmapDevice(0)->posMm.x, 0);
  EXPECT_EQ(s.getSubmapDevice(0)->posMm.y, 0);
  EXPECT_GT(s.getSubmapDevice(1)->posMm.x, 0);
  EXPECT_EQ(s.getSubmapDevice(1)->posMm.y, 0);
  EXPECT_GT(s.getSubmapDevice(2)->posMm.y, 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, BuildReference, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "four" : "three"; });

}  // namespace
