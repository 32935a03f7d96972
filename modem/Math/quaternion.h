// Quaternions for the orientation of submap planes: w, x, y, z in single precision.
#pragma once

#include "Math/vector3.h"

struct Quaternion {
  float w = 1.0f;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  Quaternion() { setZero(); }
  Quaternion(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}
  // Euler angles in radians (roll, pitch, yaw).
  Quaternion(float ex, float ey, float ez) { setEuler(ex, ey, ez); }
  // Rotation by angle degrees about axis. An axis of zero length names no rotation:
  // the identity.
  Quaternion(Vector3f axis, float angle);
  // Shortest rotation taking the direction of u to that of v. Opposite directions get
  // a half turn about an axis perpendicular to u.
  Quaternion(const Vector3f* u, const Vector3f* v);

  void set(float w_, float x_, float y_, float z_);
  void setEuler(float ex, float ey, float ez) { updQuat(ex, ey, ez); }
  void setZero();
  bool isZero() const;
  // Divides by the norm and returns it; a zero quaternion is left as it is (result 0).
  float normalize();
  Quaternion conjugate() const;
  // Hamilton product this (x) q2.
  Quaternion cross(const Quaternion* q2) const;
  void updQuat(float ex, float ey, float ez);
};

Vector3f rotateVector(Quaternion q, Vector3f v);
Quaternion getQuatCopy(const Quaternion* q);
