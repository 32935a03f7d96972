#include "Math/vector3.h"

#include <cmath>

#include "Math/math_consts.h"
#include "utils/gen_utils.h"

namespace {

constexpr int32_t kApproxThresholdMm = 10;

void rotatePointXY(float& px, float& py, float baseX, float baseY, float angDeg) {
  const float rad = angDeg * MATH_DEG2RAD;
  const float c = std::cos(rad);
  const float s = std::sin(rad);
  const float dx = px - baseX;
  const float dy = py - baseY;
  px = baseX + dx * c - dy * s;
  py = baseY + dx * s + dy * c;
}

// Differences of two int32 coordinates may not fit in 32 bits.
float diffF(int32_t a, int32_t b) { return static_cast<float>(static_cast<int64_t>(a) - b); }

int32_t sqrtToInt32(int64_t sum) {
  const double r = std::sqrt(static_cast<double>(sum));
  return r >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(r);
}

}  // namespace

// ---- Vector3f ---------------------------------------------------------------------

void Vector3f::set(float x_, float y_, float z_) {
  x = x_;
  y = y_;
  z = z_;
}

void Vector3f::add(float x_, float y_, float z_) {
  x += x_;
  y += y_;
  z += z_;
}

void Vector3f::add(const Vector3f* v) { add(v->x, v->y, v->z); }

float Vector3f::distance(float x_, float y_, float z_) const {
  return std::sqrt(sqr_v(x - x_) + sqr_v(y - y_) + sqr_v(z - z_));
}

float Vector3f::distance(const Vector3f* v) const { return distance(v->x, v->y, v->z); }

float Vector3f::distance2d(float x_, float y_) const { return std::sqrt(sqr_v(x - x_) + sqr_v(y - y_)); }

float Vector3f::distance2d(const Vector3f* v) const { return distance2d(v->x, v->y); }

bool Vector3f::approxEqual(const Vector3f* v, float threshold) const { return distance(v) < threshold; }

bool Vector3f::approxEqual(const Vector3f* v) const { return approxEqual(v, kApproxThresholdMm); }

bool Vector3f::approxEqual(float x_, float y_, float z_) const {
  return distance(x_, y_, z_) < kApproxThresholdMm;
}

float Vector3f::getLength() const { return std::sqrt(x * x + y * y + z * z); }

float Vector3f::getLength2d() const { return std::sqrt(x * x + y * y); }

float Vector3f::normalize() {
  const float len = getLength();
  if (!(len > 0.0f)) return 0.0f;
  x /= len;
  y /= len;
  z /= len;
  return len;
}

float Vector3f::angleXY(const Vector3f* v) const {
  const float lens = getLength2d() * v->getLength2d();
  if (!(lens > 0.0f)) return 0.0f;
  return mathAcosDeg((x * v->x + y * v->y) / lens);
}

void Vector3f::rotateXY(float ang) { rotatePointXY(x, y, 0.0f, 0.0f, ang); }

void Vector3f::rotateXY(float baseX, float baseY, float ang) { rotatePointXY(x, y, baseX, baseY, ang); }

void Vector3f::rotateXY(const Vector3f* base, float ang) { rotatePointXY(x, y, base->x, base->y, ang); }

void Vector3f::shift(float distance, float angle) {
  const float rad = angle * MATH_DEG2RAD;
  x += std::cos(rad) * distance;
  y += std::sin(rad) * distance;
}

// ---- Vector3int -------------------------------------------------------------------

void Vector3int::set(int32_t x_, int32_t y_, int32_t z_) {
  x = x_;
  y = y_;
  z = z_;
}

void Vector3int::set(const Vector3int* v) { set(v->x, v->y, v->z); }

void Vector3int::add(int32_t x_, int32_t y_, int32_t z_) {
  x += x_;
  y += y_;
  z += z_;
}

void Vector3int::add(const Vector3int* v) { add(v->x, v->y, v->z); }

void Vector3int::add2d(const Vector3int* v) {
  x += v->x;
  y += v->y;
}

int32_t Vector3int::distance(int32_t x_, int32_t y_, int32_t z_) const {
  return mathTruncToInt32(std::sqrt(sqr_v(diffF(x, x_)) + sqr_v(diffF(y, y_)) + sqr_v(diffF(z, z_))));
}

int32_t Vector3int::distance(const Vector3int* v) const { return distance(v->x, v->y, v->z); }

int32_t Vector3int::distance2d(const Vector3int* v) const { return distance(v->x, v->y, z); }

bool Vector3int::approxEqual(const Vector3int* v, int32_t threshold) const { return distance(v) < threshold; }

bool Vector3int::approxEqual(const Vector3int* v) const { return approxEqual(v, kApproxThresholdMm); }

bool Vector3int::approxEqual(int32_t x_, int32_t y_, int32_t z_) const {
  return distance(x_, y_, z_) < kApproxThresholdMm;
}

int32_t Vector3int::getLength() const {
  const int64_t sum = static_cast<int64_t>(x) * x + static_cast<int64_t>(y) * y + static_cast<int64_t>(z) * z;
  return sqrtToInt32(sum);
}

int32_t Vector3int::getLength2d() const {
  const int64_t sum = static_cast<int64_t>(x) * x + static_cast<int64_t>(y) * y;
  return sqrtToInt32(sum);
}

float Vector3int::angleXYdir(const Vector3int* v) const {
  const float dx = diffF(v->x, x);
  const float dy = diffF(v->y, y);
  const float len = std::sqrt(dx * dx + dy * dy);
  if (!(len > 0.0f)) return 0.0f;
  const float a = mathAcosDeg(dx / len);
  return dy < 0.0f ? -a : a;
}

void Vector3int::rotateXY(float ang, int32_t baseX, int32_t baseY) {
  float px = static_cast<float>(x);
  float py = static_cast<float>(y);
  rotatePointXY(px, py, static_cast<float>(baseX), static_cast<float>(baseY), ang);
  x = mathTruncToInt32(px + 0.5f);
  y = mathTruncToInt32(py + 0.5f);
}

void Vector3int::rotateXY(float ang, const Vector3int* base) { rotateXY(ang, base->x, base->y); }

void Vector3int::shift(float distance, float angle) {
  const float rad = angle * MATH_DEG2RAD;
  x = mathTruncToInt32(static_cast<float>(x) + distance * std::cos(rad));
  y = mathTruncToInt32(static_cast<float>(y) + distance * std::sin(rad));
}

void Vector3int::mirror(float ang, const Vector3int* basePoint) {
  Vector3f p(static_cast<float>(x), static_cast<float>(y), 0.0f);
  const Vector3f base(static_cast<float>(basePoint->x), static_cast<float>(basePoint->y), 0.0f);
  p.rotateXY(&base, -ang);
  p.x -= base.x;
  p.y -= base.y;
  p.y = -p.y;
  p.x += base.x;
  p.y += base.y;
  p.rotateXY(&base, ang);
  x = mathTruncToInt32(p.x);
  y = mathTruncToInt32(p.y);
}

bool Vector3int::mirror(const Vector3int* p1, const Vector3int* p2) {
  if (p1->x == p2->x && p1->y == p2->y) return false;
  mirror(p1->angleXYdir(p2), p1);
  return true;
}

Vector3f Vector3int::toVector3F() const {
  return Vector3f(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
