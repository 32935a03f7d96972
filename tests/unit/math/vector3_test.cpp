/*
 * Checks the integer millimetre vector and its float counterpart: rotation, distance, direction,
 * mirroring and shifting. Integer results depend on how each method rounds, so the expected values
 * pin that down: rotateXY adds a half before truncating, shift and the distances just truncate.
 * Degenerate inputs, such as coinciding points or a zero vector, must give finite results.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Math/vector3.h"

namespace {

struct RotateCase {
  Vector3int start;
  float ang;
  Vector3int base;
  Vector3int expected;
};

TEST(Vector3intTest, RotateXYAddsHalfThenTruncatesTowardZero) {
  // The half is added after the base: in the third case x is -1000 + 1000 + 0.5 = 0.5, which
  // truncates to 0. Rounding before adding the base would give -999 + 1000 = 1.
  const RotateCase cases[] = {
      {{1000, 0, 7}, 90.0f, {0, 0, 0}, {0, 1000, 7}},
      {{1000, 0, 7}, 180.0f, {0, 0, 0}, {-999, 0, 7}},   // -999.5 truncated toward zero
      {{2000, 1000, 0}, 180.0f, {1000, 1000, 0}, {0, 1000, 0}},
      // the kept rounding: a negative coordinate loses one millimetre even at 0 degrees
      {{-1000, -2000, 3}, 0.0f, {0, 0, 0}, {-999, -1999, 3}},
      {{1000, 2000, 3}, 0.0f, {0, 0, 0}, {1000, 2000, 3}},
      {{0, 0, 0}, 0.0f, {0, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    Vector3int v = c.start;
    v.rotateXY(c.ang, &c.base);
    EXPECT_EQ(v, c.expected) << "ang " << c.ang << " start " << c.start.x << "," << c.start.y;
  }
}

TEST(Vector3intTest, DistancesTruncate) {
  const Vector3int a(0, 0, 100);
  const Vector3int b(3000, 4000, 900);
  EXPECT_EQ(a.distance(3000, 4000, 100), 5000);
  EXPECT_EQ(a.distance2d(&b), 5000);  // uses its own z
  EXPECT_EQ(a.distance(1, 1, 100), 1);  // 1.414 truncated
  // The default tolerance is exclusive: a distance of 9 passes and 10 does not.
  EXPECT_TRUE(a.approxEqual(9, 0, 100));
  EXPECT_FALSE(a.approxEqual(10, 0, 100));
  // The offset (3000, 4000, 800) has length 5063.6, so 5064 accepts it and 5063 does not.
  EXPECT_TRUE(a.approxEqual(&b, 5064));
  EXPECT_FALSE(a.approxEqual(&b, 5063));
}

// Coordinates of the 128 m range scale: the squares no longer fit in 32 bits.
TEST(Vector3intTest, LengthCoversTheWholeRangeScale) {
  // 100000 squared is 10,000,000,000, more than twice what an unsigned 32-bit value can hold.
  EXPECT_EQ(Vector3int(100000, 0, 0).getLength(), 100000);
  EXPECT_EQ(Vector3int(-90000, 120000, 5).getLength2d(), 150000);
  EXPECT_EQ(Vector3int(60000, 80000, 0).getLength(), 100000);
  EXPECT_EQ(Vector3int(3, 4, 12).getLength(), 13);
}

TEST(Vector3intTest, AngleXYdirAndCoincidingPoints) {
  const Vector3int o(0, 0, 0);
  struct Case {
    Vector3int to;
    float deg;
  } cases[] = {{{1000, 1000, 0}, 45.0f}, {{-1000, 0, 0}, 180.0f}, {{0, -5, 0}, -90.0f}, {{10, 0, 0}, 0.0f}};
  for (const auto& c : cases) EXPECT_NEAR(o.angleXYdir(&c.to), c.deg, 1e-3f);
  // The points differ in height alone, so their XY direction is undefined and 0 is expected.
  const Vector3int same(0, 0, 500);
  const float a = o.angleXYdir(&same);
  EXPECT_TRUE(std::isfinite(a));
  EXPECT_EQ(a, 0.0f);
}

TEST(Vector3intTest, MirrorAcrossLines) {
  Vector3int p(300, 400, 9);
  const Vector3int p1(0, 0, 0), p2(1000, 0, 0);
  EXPECT_TRUE(p.mirror(&p1, &p2));
  EXPECT_EQ(p, Vector3int(300, -400, 9));

  Vector3int q(300, 50, 0);
  // A vertical line has no finite slope. The point 200 to the right of x = 100 lands 200 to the
  // left, at -100, give or take one for integer rounding.
  const Vector3int v1(100, 0, 0), v2(100, 50, 0);
  EXPECT_TRUE(q.mirror(&v1, &v2));
  EXPECT_NEAR(q.x, -100, 1);
  EXPECT_NEAR(q.y, 50, 1);
}

// Two coinciding points define no mirror line: the point must stay as it is instead of
// turning into whatever a NaN angle converts to.
TEST(Vector3intTest, MirrorAcrossCoincidingPointsFailsCleanly) {
  Vector3int p(300, 400, 9);
  // The heights differ, but the line is defined in XY alone, so these still count as coinciding.
  const Vector3int p1(50, 60, 0), p2(50, 60, 1000);
  EXPECT_FALSE(p.mirror(&p1, &p2));
  EXPECT_EQ(p, Vector3int(300, 400, 9));
}

TEST(Vector3intTest, ShiftTruncatesWithoutRounding) {
  Vector3int p(0, 0, 0);
  p.shift(1000.0f, 90.0f);
  EXPECT_EQ(p, Vector3int(0, 1000, 0));
  p.shift(10.9f, 0.0f);
  EXPECT_EQ(p.x, 10);
}

TEST(Vector3fTest, NormalizeAndAngles) {
  Vector3f v(3.0f, 4.0f, 0.0f);
  EXPECT_FLOAT_EQ(v.normalize(), 5.0f);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  const Vector3f a(1.0f, 0.0f), b(0.0f, 2.0f);
  EXPECT_NEAR(a.angleXY(&b), 90.0f, 1e-4f);
  Vector3f r(1.0f, 0.0f);
  // Relative to the centre (1, 1) the point is (0, -1); a quarter turn makes it (1, 0), which is
  // (2, 1) after adding the centre back.
  r.rotateXY(1.0f, 1.0f, 90.0f);
  EXPECT_NEAR(r.x, 2.0f, 1e-5f);
  EXPECT_NEAR(r.y, 1.0f, 1e-5f);
  EXPECT_NEAR(Vector3f(0, 0, 5).distance2d(3.0f, 4.0f), 5.0f, 1e-6f);
}

TEST(Vector3fTest, ZeroVectorStaysFinite) {
  Vector3f z;
  EXPECT_EQ(z.normalize(), 0.0f);
  EXPECT_EQ(z.x, 0.0f);
  EXPECT_FALSE(std::isnan(z.y));
  const Vector3f a(1.0f, 0.0f);
  EXPECT_EQ(a.angleXY(&z), 0.0f);
}

}  // namespace
