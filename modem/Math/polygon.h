// Zone and service-area outline: up to 255 vertices in centimetres with bottom and top
// heights in centimetres (both 0: no vertical limit). The tests work in metres in single
// precision.
#pragma once

#include <cstdint>

#include "Math/vector3.h"

struct PolygonPoint {
  int16_t xCm;
  int16_t yCm;
};

class Polygon {
 public:
  explicit Polygon(uint8_t numPoints_ = 0, int16_t topHeightCm_ = 0, int16_t bottomHeightCm_ = 0);
  Polygon(const Polygon& other);
  Polygon& operator=(const Polygon& other);
  virtual ~Polygon();

  // A new count gets a new zero-filled array; the current count keeps the points.
  void allocatePoints(uint8_t n);
  void allocatePoints(uint8_t n, const PolygonPoint* points_);
  void freeDynRam();
  // False (nothing stored) for an index beyond the count; else true when the vertex changed.
  bool setPoint(uint8_t index, int16_t xCm, int16_t yCm);
  const PolygonPoint* getPoints() const { return points; }
  uint8_t getNumPoints() const { return numPoints; }

  void setBottomHeight(int16_t cm) { bottomHeightCm = cm; }
  int16_t getBottomHeight() const { return bottomHeightCm; }
  void setTopHeight(int16_t cm) { topHeightCm = cm; }
  int16_t getTopHeight() const { return topHeightCm; }

  bool pointInside(const Vector3int* point) const;
  bool pointInside3D(const Vector3int* point, int32_t z0, bool bidirectional) const;
  // Distance in mm from the point to the outline; 0 on the excluded side (inside with
  // inv, outside without) or without vertices.
  uint32_t pointDistance(const Vector3int* point, bool inv) const;

 private:
  PolygonPoint* points = nullptr;
  uint8_t numPoints = 0;
  int16_t bottomHeightCm = 0;
  int16_t topHeightCm = 0;
};
