// Integer and float 3-vectors. Positions are Vector3int in millimetres; Vector3f serves
// speeds (mm per ms), directions and float copies of positions. Angles are degrees.
#pragma once

#include <cstdint>

struct Vector3f {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  Vector3f() = default;
  Vector3f(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  Vector3f(float x_, float y_) : x(x_), y(y_), z(0.0f) {}
  explicit Vector3f(const Vector3f* v) : x(v->x), y(v->y), z(v->z) {}

  void set(float x_, float y_, float z_);
  void add(float x_, float y_, float z_);
  void add(const Vector3f* v);

  float distance(float x_, float y_, float z_) const;
  float distance(const Vector3f* v) const;
  float distance2d(float x_, float y_) const;
  float distance2d(const Vector3f* v) const;
  bool approxEqual(const Vector3f* v, float threshold) const;
  bool approxEqual(const Vector3f* v) const;
  bool approxEqual(float x_, float y_, float z_) const;

  float getLength() const;
  float getLength2d() const;
  // Divides by the length and returns it; a zero vector is left as it is (result 0).
  float normalize();
  // Unsigned angle between the XY projections; 0 when either projection has no length.
  float angleXY(const Vector3f* v) const;

  void rotateXY(float ang);
  void rotateXY(float baseX, float baseY, float ang);
  void rotateXY(const Vector3f* base, float ang);
  void shift(float distance, float angle);
};

struct Vector3int {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;

  Vector3int() = default;
  Vector3int(int32_t x_, int32_t y_, int32_t z_) : x(x_), y(y_), z(z_) {}
  explicit Vector3int(const Vector3int* v) : x(v->x), y(v->y), z(v->z) {}

  void set(int32_t x_, int32_t y_, int32_t z_);
  void set(const Vector3int* v);
  void add(int32_t x_, int32_t y_, int32_t z_);
  void add(const Vector3int* v);
  void add2d(const Vector3int* v);

  int32_t distance(int32_t x_, int32_t y_, int32_t z_) const;
  int32_t distance(const Vector3int* v) const;
  int32_t distance2d(const Vector3int* v) const;
  bool approxEqual(const Vector3int* v, int32_t threshold) const;
  bool approxEqual(const Vector3int* v) const;
  bool approxEqual(int32_t x_, int32_t y_, int32_t z_) const;

  // Lengths are formed in 64 bits, so the whole 128 m range scale is covered.
  int32_t getLength() const;
  int32_t getLength2d() const;
  // Direction from this point to v in (-180, 180]; 0 when the two points coincide in XY.
  float angleXYdir(const Vector3int* v) const;

  // Each new coordinate is formed in float, 0.5 added, then truncated toward zero
  // (so a result of -999.5 becomes -999).
  void rotateXY(float ang, int32_t baseX, int32_t baseY);
  void rotateXY(float ang, const Vector3int* base);
  void shift(float distance, float angle);
  void mirror(float ang, const Vector3int* basePoint);
  // Reflects across the line through p1 and p2. Two coinciding points define no line:
  // false and the point is left unchanged.
  bool mirror(const Vector3int* p1, const Vector3int* p2);

  Vector3f toVector3F() const;

  bool operator==(const Vector3int& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const Vector3int& o) const { return !(*this == o); }
};

using PointInt = Vector3int;
