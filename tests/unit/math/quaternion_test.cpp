/*
 * Checks quaternions built from components, from an axis with an angle, from Euler angles and from
 * two directions, mostly by rotating a vector and looking at where it lands. Axis angles are in
 * degrees while Euler angles are in radians. Inputs that give no usable rotation are expected to
 * yield a quaternion for which isZero() holds.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Math/quaternion.h"

namespace {

void expectVec(const Vector3f& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST(QuaternionTest, IdentityAndCopies) {
  Quaternion q;
  EXPECT_TRUE(q.isZero());
  EXPECT_TRUE(getQuatCopy(nullptr).isZero());
  const Quaternion r(0.5f, 0.5f, 0.5f, 0.5f);
  const Quaternion c = getQuatCopy(&r);
  EXPECT_EQ(c.w, 0.5f);
  EXPECT_FALSE(c.isZero());
}

TEST(QuaternionTest, AxisAngleRotation) {
  const Quaternion q(Vector3f(0.0f, 0.0f, 2.0f), 90.0f);  // axis normalised first
  EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(q.z, std::sqrt(0.5f), 1e-6f);
  expectVec(rotateVector(q, Vector3f(1.0f, 0.0f, 0.0f)), 0.0f, 1.0f, 0.0f);
  // Half a turn about x keeps x and flips the signs of y and z.
  expectVec(rotateVector(Quaternion(Vector3f(1.0f, 0.0f, 0.0f), 180.0f), Vector3f(0.0f, 1.0f, 2.0f)), 0.0f, -1.0f, -2.0f);
}

TEST(QuaternionTest, EulerYaw) {
  const Quaternion q(0.0f, 0.0f, 1.5707963f);
  EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(q.x, 0.0f, 1e-6f);
  EXPECT_NEAR(q.z, std::sqrt(0.5f), 1e-6f);
  const Quaternion roll(1.5707963f, 0.0f, 0.0f);
  EXPECT_NEAR(roll.x, std::sqrt(0.5f), 1e-6f);
}

TEST(QuaternionTest, HamiltonProductWithConjugateIsIdentity) {
  Quaternion q(1.0f, 2.0f, 3.0f, 4.0f);
  // normalize() returns the length from before, sqrt(1 + 4 + 9 + 16). Without this step the
  // product with the conjugate would have w = 30 and not 1.
  EXPECT_NEAR(q.normalize(), std::sqrt(30.0f), 1e-5f);
  const Quaternion qc = q.conjugate();
  const Quaternion r = q.cross(&qc);
  EXPECT_NEAR(r.w, 1.0f, 1e-6f);
  EXPECT_NEAR(r.x, 0.0f, 1e-6f);
  const Quaternion i(0, 1, 0, 0), j(0, 0, 1, 0);
  const Quaternion k = i.cross(&j);
  EXPECT_EQ(k.z, 1.0f);
  EXPECT_EQ(k.w, 0.0f);
}

TEST(QuaternionTest, FromTwoVectors) {
  const Vector3f u(2.0f, 0.0f, 0.0f), v(0.0f, 3.0f, 0.0f);
  expectVec(rotateVector(Quaternion(&u, &v), Vector3f(1.0f, 0.0f, 0.0f)), 0.0f, 1.0f, 0.0f);
  // Equal directions give the same zero result as a zero-length input, so isZero() alone cannot
  // tell the two apart.
  EXPECT_TRUE(Quaternion(&u, &u).isZero());
  const Vector3f zero;
  EXPECT_TRUE(Quaternion(&u, &zero).isZero());
}

// Inputs the host can reach: a zero rotation axis and opposite directions must give a
// finite rotation, never NaN components that later become integer coordinates.
TEST(QuaternionTest, DegenerateInputsStayFinite) {
  const Quaternion z(Vector3f(0.0f, 0.0f, 0.0f), 30.0f);
  EXPECT_TRUE(z.isZero());

  const Vector3f u(1.0f, 0.0f, 0.0f), v(-4.0f, 0.0f, 0.0f);
  // Opposite vectors have a zero cross product and so name no axis. Any axis perpendicular to u
  // will do, hence the test checks the rotated vector and not the components.
  const Quaternion half(&u, &v);
  for (float c : {half.w, half.x, half.y, half.z}) EXPECT_TRUE(std::isfinite(c));
  expectVec(rotateVector(half, u), -1.0f, 0.0f, 0.0f);

  Quaternion zero(0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(zero.normalize(), 0.0f);
  EXPECT_EQ(zero.w, 0.0f);
}

}  // namespace
