#include "Math/quaternion.h"

#include <cmath>

#include "Math/math_consts.h"

namespace {

Vector3f crossV(const Vector3f& a, const Vector3f& b) {
  return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float dotV(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool isZeroV(const Vector3f& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Any unit vector perpendicular to u (u not zero).
Vector3f perpendicular(const Vector3f& u) {
  const Vector3f ref = std::fabs(u.x) <= std::fabs(u.y) && std::fabs(u.x) <= std::fabs(u.z)
                           ? Vector3f(1.0f, 0.0f, 0.0f)
                           : (std::fabs(u.y) <= std::fabs(u.z) ? Vector3f(0.0f, 1.0f, 0.0f) : Vector3f(0.0f, 0.0f, 1.0f));
  Vector3f p = crossV(u, ref);
  p.normalize();
  return p;
}

}  // namespace

Quaternion::Quaternion(Vector3f axis, float angle) {
  if (axis.normalize() == 0.0f) {
    setZero();
    return;
  }
  const float half = angle * MATH_DEG2RAD * 0.5f;
  const float s = std::sin(half);
  set(std::cos(half), axis.x * s, axis.y * s, axis.z * s);
}

Quaternion::Quaternion(const Vector3f* u, const Vector3f* v) {
  setZero();
  if ((u->x == v->x && u->y == v->y && u->z == v->z) || isZeroV(*u) || isZeroV(*v)) return;
  const float lu2 = dotV(*u, *u);
  const float lv2 = dotV(*v, *v);
  const Vector3f c = crossV(*u, *v);
  Quaternion q(std::sqrt(lu2 * lv2) + dotV(*u, *v), c.x, c.y, c.z);
  if (q.normalize() == 0.0f) {
    const Vector3f p = perpendicular(*u);
    q.set(0.0f, p.x, p.y, p.z);
  }
  *this = q;
}

void Quaternion::set(float w_, float x_, float y_, float z_) {
  w = w_;
  x = x_;
  y = y_;
  z = z_;
}

void Quaternion::setZero() { set(1.0f, 0.0f, 0.0f, 0.0f); }

bool Quaternion::isZero() const { return w == 1.0f && x == 0.0f && y == 0.0f && z == 0.0f; }

float Quaternion::normalize() {
  const float n = std::sqrt(w * w + x * x + y * y + z * z);
  if (!(n > 0.0f) || !std::isfinite(n)) return 0.0f;
  set(w / n, x / n, y / n, z / n);
  return n;
}

Quaternion Quaternion::conjugate() const { return Quaternion(w, -x, -y, -z); }

Quaternion Quaternion::cross(const Quaternion* q) const {
  return Quaternion(w * q->w - x * q->x - y * q->y - z * q->z,  //
                    w * q->x + x * q->w + y * q->z - z * q->y,  //
                    w * q->y + y * q->w + z * q->x - x * q->z,  //
                    w * q->z + z * q->w + x * q->y - y * q->x);
}

void Quaternion::updQuat(float ex, float ey, float ez) {
  const float cx = std::cos(ex * 0.5f), sx = std::sin(ex * 0.5f);
  const float cy = std::cos(ey * 0.5f), sy = std::sin(ey * 0.5f);
  const float cz = std::cos(ez * 0.5f), sz = std::sin(ez * 0.5f);
  w = cz * cx * cy + sz * sx * sy;
  x = cz * sx * cy - sz * cx * sy;
  y = cz * cx * sy + sz * sx * cy;
  z = sz * cx * cy - cz * sx * sy;
}

Vector3f rotateVector(Quaternion q, Vector3f v) {
  const Quaternion p(0.0f, v.x, v.y, v.z);
  const Quaternion qc = q.conjugate();
  const Quaternion t = q.cross(&p);
  const Quaternion r = t.cross(&qc);
  return Vector3f(r.x, r.y, r.z);
}

Quaternion getQuatCopy(const Quaternion* q) { return q ? *q : Quaternion(); }
