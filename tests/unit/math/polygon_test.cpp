/*
 * Checks point-in-polygon tests, distances to the outline, vertex storage, and the median and
 * normalize filters. Corners are given in centimetres but query points and distances are in
 * millimetres, so the corner at 1000 lies at 10000 for a point. Most geometry cases share one
 * constant square, and tests that change vertices build their own polygon.
 */
#include <gtest/gtest.h>

#include "Math/math_filters.h"
#include "Math/polygon.h"

namespace {

// The polygon starts with no vertices and takes its own copy of the list, whose array is gone once
// the call ends. The count is narrowed to uint8_t, so a list may hold at most 255 points.
Polygon makePolygon(std::initializer_list<PolygonPoint> pts, int16_t top = 0, int16_t bottom = 0) {
  Polygon p(0, top, bottom);
  p.allocatePoints(static_cast<uint8_t>(pts.size()), std::data(pts));
  return p;
}

// A 10 m square, corners in cm.
const Polygon kSquare = makePolygon({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}});

TEST(PolygonTest, PointInsideTable) {
  const Polygon tri = makePolygon({{0, 0}, {1000, 500}, {0, 1000}});
  struct Case {
    const Polygon* poly;
    Vector3int p;
    bool inside;
  } cases[] = {
      {&kSquare, {5000, 5000, 0}, true},
      {&kSquare, {999, 5000, 0}, true},
      {&kSquare, {-1, 5000, 0}, false},
      {&kSquare, {10001, 5000, 0}, false},
      {&kSquare, {5000, 10001, 0}, false},
      // the ray to the right passes through the vertex (10 m, 5 m): counted once
      {&tri, {5000, 5000, 0}, true},
      {&tri, {-1000, 5000, 0}, false},
      {&tri, {12000, 5000, 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.poly->pointInside(&c.p), c.inside) << c.p.x << "," << c.p.y;
  // Two vertices enclose no area, so even the midpoint of their segment counts as outside.
  const Polygon two = makePolygon({{0, 0}, {1000, 1000}});
  const Vector3int mid(5000, 5000, 0);
  EXPECT_FALSE(two.pointInside(&mid));
}

TEST(PolygonTest, PointInside3DHeightBand) {
  const Polygon band = makePolygon({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, 200, 50);  // 500..2000 mm
  const Polygon bidir = makePolygon({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, -100, 0);  // |top| both sides
  // Heights are taken relative to z0: 2500 with z0 1000 is 1500, inside 500..2000. The
  // bidirectional flag uses the size of top on both sides, so -900 and 1000 pass and 1001 does
  // not. The square has top and bottom 0, which sets no height limit.
  struct Case {
    const Polygon* poly;
    int32_t z;
    int32_t z0;
    bool bidirectional;
    bool inside;
  } cases[] = {
      {&band, 1000, 0, false, true},  {&band, 499, 0, false, false}, {&band, 2001, 0, false, false},
      {&band, 2500, 1000, false, true}, {&bidir, -900, 0, true, true}, {&bidir, 1000, 0, true, true},
      {&bidir, 1001, 0, true, false}, {&bidir, -900, 0, false, false}, {&kSquare, -100000, 0, false, true},
  };
  for (const auto& c : cases) {
    const Vector3int p(5000, 5000, c.z);
    EXPECT_EQ(c.poly->pointInside3D(&p, c.z0, c.bidirectional), c.inside) << c.z << " z0 " << c.z0;
  }
}

TEST(PolygonTest, PointDistanceInSinglePrecision) {
  struct Case {
    Vector3int p;
    bool inv;
    uint32_t mm;
  } cases[] = {
      {{999, 5000, 0}, false, 998},  // 0.999 m in single precision is 998.99994 mm
      {{333, 5000, 0}, false, 333},
      {{5000, 5000, 0}, false, 5000},
      {{5000, 5000, 0}, true, 0},     // inside, inverted test
      {{-2000, 5000, 0}, false, 0},   // outside
      {{-3000, -4000, 0}, true, 5000},  // beyond the corner: distance to the vertex
  };
  for (const auto& c : cases) EXPECT_EQ(kSquare.pointDistance(&c.p, c.inv), c.mm) << c.p.x << "," << c.p.y;

  // The vertex lies at (3000, 4000) mm, so the distance from the origin is 5000, and the height of
  // 777 must not add to it.
  const Polygon one = makePolygon({{300, 400}});
  const Vector3int p(0, 0, 777);
  EXPECT_EQ(one.pointDistance(&p, true), 5000u);  // XY distance, own z
  const Polygon none;
  EXPECT_EQ(none.pointDistance(&p, true), 0u);
}

TEST(PolygonTest, DuplicateVertexGivesFiniteDistance) {
  // The repeated corner forms an edge of length zero, where projecting the point would divide 0 by
  // 0. The left edge at 2000 mm must still win.
  const Polygon dup = makePolygon({{0, 0}, {0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}});
  const Vector3int p(2000, 5000, 0);
  EXPECT_EQ(dup.pointDistance(&p, false), 2000u);
}

TEST(PolygonTest, AllocateAndSetPoints) {
  Polygon p(3, 100, 0);
  ASSERT_EQ(p.getNumPoints(), 3);
  // The return value tells whether a stored vertex changed, so false covers both an equal value
  // and an index out of range.
  EXPECT_TRUE(p.setPoint(1, 10, 20));
  EXPECT_FALSE(p.setPoint(1, 10, 20));  // unchanged
  EXPECT_FALSE(p.setPoint(3, 1, 1));    // beyond the count
  p.allocatePoints(3);                  // same count keeps the points
  EXPECT_EQ(p.getPoints()[1].yCm, 20);
  p.allocatePoints(0);
  EXPECT_EQ(p.getPoints(), nullptr);

  Polygon copy(p);
  // Resizing the copy must not reach back into p, which keeps its count of 0.
  copy.allocatePoints(2);
  EXPECT_EQ(p.getNumPoints(), 0);
}

// New vertices are shown to the host and used as zone corners: never leftover memory.
TEST(PolygonTest, NewPointsAreZeroFilled) {
  for (int round = 0; round < 8; ++round) {
    Polygon p(40, 0, 0);
    // The pattern marks the old block. Going from 40 to 39 points asks for nearly the same size,
    // so the allocator may well hand back memory that still holds it; the rounds make this
    // likelier.
    for (uint8_t i = 0; i < 40; ++i) p.setPoint(i, 0x5A5A, 0x5A5A);
    p.allocatePoints(39);
    for (uint8_t i = 0; i < 39; ++i) {
      ASSERT_EQ(p.getPoints()[i].xCm, 0);
      ASSERT_EQ(p.getPoints()[i].yCm, 0);
    }
  }
}

TEST(MathFiltersTest, MedianAndNormalize) {
  struct Case {
    std::vector<uint16_t> v;
    // With an even count the middle two are averaged to a whole number: 1 and 5 give 3, while 2
    // and 3 give 3 and not 2.5. An empty input gives 0.
    float median;
  } cases[] = {{{}, 0}, {{7}, 7}, {{5, 1}, 3}, {{4, 1, 3, 2}, 3}, {{9, 2, 5}, 5}};
  for (auto& c : cases) EXPECT_EQ(medianFilter(c.v.data(), static_cast<uint8_t>(c.v.size())), c.median);
  float a[3] = {1, 1, 2};
  // Divides by the sum, 1 + 1 + 2 = 4, so the last value becomes 0.5. The second array sums to 0
  // and must stay as it is.
  normalize(a, 3);
  EXPECT_FLOAT_EQ(a[2], 0.5f);
  float z[2] = {1, -1};
  normalize(z, 2);
  EXPECT_EQ(z[0], 1.0f);
}

}  // namespace
