// Guards the test reference itself: a wrong reference would hide geometry faults.
#include <gtest/gtest.h>

#include "support/reference_solver.h"

namespace {
using namespace refsolve;

// The beacon at height 2800 keeps the four from lying in one plane. With all of them at 3000, a
// truth at z 900 and its mirror image at z 5100 would give the same ranges.
std::vector<Anchor> square(const P3& truth, double noiseSigma, uint32_t seed) {
  const P3 beacons[] = {{0, 0, 3000}, {10000, 0, 3000}, {10000, 10000, 2800}, {0, 10000, 3000}};
  RangeNoise noise(seed, noiseSigma);
  std::vector<Anchor> a;
  for (const P3& b : beacons) a.push_back({b, dist(truth, b) + noise()});
  return a;
}

TEST(ReferenceSolver, ExactRangesGiveTruth) {
  const P3 truth{3210, 6540, 900};
  P3 out;
  ASSERT_TRUE(multilaterate(square(truth, 0, 1), P3{5000, 5000, 0}, false, out));
  EXPECT_NEAR(out.x, truth.x, 1e-3);
  EXPECT_NEAR(out.y, truth.y, 1e-3);
  EXPECT_NEAR(out.z, truth.z, 1e-3);
}

TEST(ReferenceSolver, FixedHeightSolvesPlane) {
  const P3 truth{8000, 1500, 1000};
  P3 out;
  // The start point already has the true height of 1000, because this mode returns z as it was
  // given.
  ASSERT_TRUE(multilaterate(square(truth, 0, 1), P3{5000, 5000, 1000}, true, out));
  EXPECT_NEAR(out.x, truth.x, 1e-3);
  EXPECT_NEAR(out.y, truth.y, 1e-3);
  EXPECT_DOUBLE_EQ(out.z, 1000);
}

TEST(ReferenceSolver, NoisyRangesStayNearTruth) {
  const P3 truth{5000, 5000, 1000};
  P3 out;
  // The fixed seed 7 repeats the same noise in each run. The tolerance of 100 is five times the
  // sigma of 20.
  ASSERT_TRUE(multilaterate(square(truth, 20, 7), P3{4000, 4000, 1000}, true, out));
  EXPECT_NEAR(out.x, truth.x, 100);
  EXPECT_NEAR(out.y, truth.y, 100);
}

}  // namespace
