#include "Math/polygon.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Math/math_consts.h"

namespace {

constexpr float kVertexToleranceM = 1e-4f;

struct PointM {
  float x;
  float y;
};

PointM vertexM(const PolygonPoint& p) { return {p.xCm / 100.0f, p.yCm / 100.0f}; }

float sq(float v) { return v * v; }

// Squared distance (m^2) from p to the segment p1-p2.
float segmentDistance2(PointM p, PointM p1, PointM p2) {
  if ((p1.x - p2.x) * (p.x - p2.x) + (p1.y - p2.y) * (p.y - p2.y) < 0.0f) return sq(p.x - p2.x) + sq(p.y - p2.y);
  if ((p2.x - p1.x) * (p.x - p1.x) + (p2.y - p1.y) * (p.y - p1.y) < 0.0f) return sq(p.x - p1.x) + sq(p.y - p1.y);
  const float len2 = sq(p2.x - p1.x) + sq(p2.y - p1.y);
  // A zero-length edge is a single point.
  if (!(len2 > 0.0f)) return sq(p.x - p1.x) + sq(p.y - p1.y);
  const float v = (p2.y - p1.y) * p.x - (p2.x - p1.x) * p.y + p2.x * p1.y - p2.y * p1.x;
  return v * v / len2;
}

bool aboveWithTolerance(float py, float vy) {
  if (std::fabs(py - vy) < kVertexToleranceM) return true;
  return py > vy;
}

}  // namespace

Polygon::Polygon(uint8_t numPoints_, int16_t topHeightCm_, int16_t bottomHeightCm_)
    : bottomHeightCm(bottomHeightCm_), topHeightCm(topHeightCm_) {
  allocatePoints(numPoints_);
}

Polygon::Polygon(const Polygon& other) : bottomHeightCm(other.bottomHeightCm), topHeightCm(other.topHeightCm) {
  allocatePoints(other.numPoints, other.points);
}

Polygon& Polygon::operator=(const Polygon& other) {
  if (this == &other) return *this;
  freeDynRam();
  allocatePoints(other.numPoints, other.points);
  bottomHeightCm = other.bottomHeightCm;
  topHeightCm = other.topHeightCm;
  return *this;
}

Polygon::~Polygon() { freeDynRam(); }

void Polygon::freeDynRam() {
  delete[] points;
  points = nullptr;
  numPoints = 0;
}

void Polygon::allocatePoints(uint8_t n) {
  if (n == numPoints) return;
  freeDynRam();
  if (n == 0) return;
  points = new PolygonPoint[n]();
  numPoints = n;
}

void Polygon::allocatePoints(uint8_t n, const PolygonPoint* points_) {
  allocatePoints(n);
  if (n && points_) std::memcpy(points, points_, sizeof(PolygonPoint) * n);
}

bool Polygon::setPoint(uint8_t index, int16_t xCm, int16_t yCm) {
  if (index >= numPoints) return false;
  const bool changed = points[index].xCm != xCm || points[index].yCm != yCm;
  points[index].xCm = xCm;
  points[index].yCm = yCm;
  return changed;
}

bool Polygon::pointInside(const Vector3int* point) const {
  if (numPoints < 3) return false;
  const PointM p{point->x / 1000.0f, point->y / 1000.0f};
  // An edge counts only when its two ends lie on different sides of the point's y; with
  // every vertex on one side none can, and the outline (a service area, tested for
  // every submap in every cycle) is left without the divisions.
  const bool firstAbove = aboveWithTolerance(p.y, vertexM(points[0]).y);
  uint8_t k = 1;
  while (k < numPoints && aboveWithTolerance(p.y, vertexM(points[k]).y) == firstAbove) ++k;
  if (k == numPoints) return false;
  unsigned crossings = 0;
  for (uint8_t i = 0; i < numPoints; ++i) {
    const PointM a = vertexM(points[i]);
    const PointM b = vertexM(points[(i + 1) % numPoints]);
    const float dy = b.y - a.y;
    if (std::fabs(dy) <= kVertexToleranceM) continue;
    const float xc = a.x + (p.y - a.y) * (b.x - a.x) / dy;
    if (!(xc - p.x > 0.0f)) continue;
    if (aboveWithTolerance(p.y, a.y) != aboveWithTolerance(p.y, b.y)) ++crossings;
  }
  return (crossings & 1u) != 0;
}

bool Polygon::pointInside3D(const Vector3int* point, int32_t z0, bool bidirectional) const {
  if (topHeightCm != 0 || bottomHeightCm != 0) {
    const int64_t top = static_cast<int64_t>(topHeightCm) * 10;
    const int64_t bottom = static_cast<int64_t>(bottomHeightCm) * 10;
    int64_t low = z0 + bottom;
    int64_t high = z0 + top;
    if (bidirectional && bottomHeightCm == 0) {
      low = z0 - std::llabs(top);
      high = z0 + std::llabs(top);
    }
    if (point->z < low || point->z > high) return false;
  }
  return pointInside(point);
}

uint32_t Polygon::pointDistance(const Vector3int* point, bool inv) const {
  if (numPoints == 0) return 0;
  if (pointInside(point) == inv) return 0;
  if (numPoints == 1) {
    const int32_t d = point->distance(points[0].xCm * 10, points[0].yCm * 10, point->z);
    return d > 0 ? static_cast<uint32_t>(d) : 0;
  }
  const PointM p{point->x / 1000.0f, point->y / 1000.0f};
  float best = 1e9f;
  for (uint8_t i = 0; i < numPoints; ++i) {
    const float d2 = segmentDistance2(p, vertexM(points[i]), vertexM(points[(i + 1) % numPoints]));
    if (d2 < best) best = d2;
  }
  return mathTruncToUint32(std::sqrt(best) * 1000.0f);
}
