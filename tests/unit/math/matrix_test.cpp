/*
 * Checks a float matrix on small literal inputs: who owns the storage, inversion, products,
 * element-wise operations, and cross and quaternion forms. Inputs are built from value lists, and
 * results go through one helper that compares the shape before the elements. Two signs of failure
 * must be kept apart: a failed inverse keeps its shape but loses its storage, while a product,
 * cross product or quaternion operation that cannot be formed returns a matrix with a zero
 * dimension.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Math/matrix.h"

namespace {

// Data comes first here, and the values are copied. With the array as last argument the
// constructor wraps the caller's memory instead, which would dangle, as the list's array lives no
// longer than the calling expression. The list must hold m * n values, since its length is not
// checked.
Matrix make(uint8_t m, uint8_t n, std::initializer_list<float> v) {
  return Matrix(std::data(v), m, n);
}

// Expected values are row by row: in a 2 x 3 matrix, element (1, 0) is compared with e[1 * 3 + 0]
// = e[3]. The shape asserts leave this helper before elements are read under a wrong shape, but
// the calling test still goes on.
void expectMatrix(const Matrix& a, uint8_t m, uint8_t n, std::initializer_list<float> v, float tol = 1e-5f) {
  ASSERT_EQ(a.getM(), m);
  ASSERT_EQ(a.getN(), n);
  const float* e = std::data(v);
  for (uint8_t i = 0; i < m; ++i)
    for (uint8_t j = 0; j < n; ++j) EXPECT_NEAR(a(i, j), e[i * n + j], tol) << "(" << int(i) << "," << int(j) << ")";
}

TEST(MatrixTest, ConstructionOwnsOrWraps) {
  Matrix z(2, 3);
  EXPECT_TRUE(z.isAllocated());
  expectMatrix(z, 2, 3, {0, 0, 0, 0, 0, 0});
  float raw[4] = {1, 2, 3, 4};
  Matrix w(2, 2, raw);
  EXPECT_FALSE(w.isAllocated());
  // Row 1, column 1 of a two-column matrix is index 1 * 2 + 1 = 3, so the write must show up in
  // raw[3].
  w(1, 1) = 9;
  EXPECT_EQ(raw[3], 9.0f);
  Matrix c(w);  // deep copy
  c(0, 0) = 7;
  EXPECT_EQ(raw[0], 1.0f);
  EXPECT_TRUE(c.isAllocated());
}

TEST(MatrixTest, InversionTable) {
  // The second case has determinant 4 * 6 - 7 * 2 = 10, which gives 6/10, -7/10, -2/10 and 4/10.
  // The last has determinant -24 + 40 - 15 = 1, so its inverse is made of whole numbers.
  struct Case {
    uint8_t n;
    std::initializer_list<float> in, out;
  } cases[] = {
      {2, {0, 1, 1, 0}, {0, 1, 1, 0}},  // pivots on row 1 for column 0
      {2, {4, 7, 2, 6}, {0.6f, -0.7f, -0.2f, 0.4f}},
      {3, {2, 0, 0, 0, 4, 0, 0, 0, 8}, {0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f}},
      {3, {1, 2, 3, 0, 1, 4, 5, 6, 0}, {-24, 18, 5, 20, -15, -4, -5, 4, 1}},
  };
  for (const auto& c : cases) {
    Matrix a = make(c.n, c.n, c.in);
    a.inverse();
    // Must stop the test here: without storage the element reads below would go through a null
    // pointer.
    ASSERT_TRUE(a.isAllocated());
    expectMatrix(a, c.n, c.n, c.out, 1e-4f);
    // A fresh matrix is needed because inverse() has already overwritten the first one in place.
    Matrix b = make(c.n, c.n, c.in);
    expectMatrix(~b, c.n, c.n, c.out, 1e-4f);
  }
}

TEST(MatrixTest, SingularReleasesStorage) {
  Matrix a = make(3, 3, {1, 0, 2, 3, 0, 4, 5, 0, 6});  // zero column
  a.inverse();
  EXPECT_FALSE(a.isAllocated());
  EXPECT_EQ(a.getM(), 3);
}

// A copy or an assignment of a failed inverse used to come out as a zero-filled,
// allocated matrix, so the singular test on the copy said "inverted".
TEST(MatrixTest, CopiesOfASingularInverseStayUnallocated) {
  Matrix a = make(3, 3, {1, 0, 2, 3, 0, 4, 5, 0, 6});
  EXPECT_FALSE(a.inverse());
  const Matrix copied(a);
  // The two assignment targets start out differently, one with its own storage and one over raw,
  // and both must end up with a null data pointer.
  Matrix assigned = make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 10});
  assigned = a;
  float raw[9] = {};
  Matrix wrapped(3, 3, raw);
  wrapped = a;
  // The casts give all three pointers one type; a braced list of const and non-const pointers
  // would not compile in a range-for.
  for (const Matrix* c : {&copied, static_cast<const Matrix*>(&assigned), static_cast<const Matrix*>(&wrapped)}) {
    EXPECT_FALSE(c->isAllocated());
    EXPECT_EQ(c->rawData(), nullptr);
    EXPECT_EQ(c->getM(), 3);
    EXPECT_EQ(c->getN(), 3);
  }
  // Copying an inverted matrix still copies its values.
  Matrix good = make(2, 2, {4, 7, 2, 6});
  EXPECT_TRUE(good.inverse());
  const Matrix goodCopy(good);
  EXPECT_TRUE(goodCopy.isAllocated());
  expectMatrix(goodCopy, 2, 2, {0.6f, -0.7f, -0.2f, 0.4f}, 1e-4f);
}

// The solve over caller storage gives the very same floats as over owned arrays.
TEST(MatrixTest, InverseAndProductOverCallerStorageMatchOwnedOnes) {
  const std::initializer_list<float> in = {3.5f, -1.25f, 0.75f, 2.0f, 4.5f, -3.0f, 0.125f, 1.0f, 6.0f};
  Matrix owned = make(3, 3, in);
  float aRaw[9];
  std::copy(in.begin(), in.end(), aRaw);
  Matrix wrapped(3, 3, aRaw);
  ASSERT_TRUE(owned.inverse());
  ASSERT_TRUE(wrapped.inverse());
  float rhsRaw[3] = {1.5f, -2.0f, 7.25f};
  const Matrix rhs(3, 1, rhsRaw);
  const Matrix product = owned.dot(rhs);
  float outRaw[3] = {};
  Matrix out(3, 1, outRaw);
  ASSERT_TRUE(wrapped.dotInto(rhs, out));
  for (uint8_t i = 0; i < 3; ++i) {
    // Exact equality is intended: both storage kinds must run the same float operations in the
    // same order, so a tolerance would hide a difference.
    for (uint8_t j = 0; j < 3; ++j) EXPECT_EQ(wrapped(i, j), owned(i, j));
    EXPECT_EQ(out(i, 0), product(i, 0));
  }
  // A 3 x 3 by 3 x 1 product needs a 3 x 1 target. The 1 x 3 one has as many elements but is
  // refused and keeps its initial zeros.
  Matrix wrongShape(1, 3);
  EXPECT_FALSE(wrapped.dotInto(rhs, wrongShape));
  EXPECT_EQ(wrongShape(0, 0), 0.0f);
}

// A non-square matrix has no inverse; the elimination must not walk rows that are not
// there.
TEST(MatrixTest, NonSquareInversionFailsCleanly) {
  Matrix a = make(2, 3, {1, 2, 3, 4, 5, 6});
  a.inverse();
  EXPECT_FALSE(a.isAllocated());
  Matrix b = make(3, 1, {1, 2, 3});
  EXPECT_FALSE((~b).isAllocated());
}

TEST(MatrixTest, DotProducts) {
  const Matrix a = make(2, 3, {1, 2, 3, 4, 5, 6});
  const Matrix v = make(3, 1, {1, 0, -1});
  expectMatrix(a.dot(v), 2, 1, {-2, -2});
  expectMatrix(v.dot(a, true), 2, 1, {-2, -2});  // a . v formed from the left
  const Matrix bad = a.dot(a);
  EXPECT_EQ(bad.getM(), 0);
  EXPECT_EQ(bad.getN(), 0);
  // An empty product still counts as allocated, so a misfit has to be detected by its zero
  // dimensions and not by isAllocated().
  EXPECT_TRUE(bad.isAllocated());

  Matrix s = make(2, 2, {1, 2, 3, 4});
  // Multiplying by the swap matrix from the right exchanges the columns: 1, 2 becomes 2, 1 and 3,
  // 4 becomes 4, 3.
  s.dotSelf(make(2, 2, {0, 1, 1, 0}));
  expectMatrix(s, 2, 2, {2, 1, 4, 3});
  s.dotSelf(v);  // does not fit: unchanged
  expectMatrix(s, 2, 2, {2, 1, 4, 3});
}

TEST(MatrixTest, TransposeMovesNoData) {
  Matrix a = make(2, 3, {1, 2, 3, 4, 5, 6});
  // The result shares a's data and swaps the indices on access, so a must outlive it.
  const Matrix t = a.getTransposed();
  EXPECT_FALSE(t.isAllocated());
  expectMatrix(t, 3, 2, {1, 4, 2, 5, 3, 6});
  EXPECT_EQ(t.rawData(), a.rawData());
  a.transpose();
  expectMatrix(a, 3, 2, {1, 4, 2, 5, 3, 6});
  EXPECT_TRUE(a.isTransposed());
}

TEST(MatrixTest, ScalarsAndBlocks) {
  const Matrix a = make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_FLOAT_EQ(a.trace(), 15);
  EXPECT_FLOAT_EQ(a.sum(), 45);
  EXPECT_NEAR(make(1, 2, {3, 4}).norm(), 5.0f, 1e-6f);
  expectMatrix(a.submatrix(1, 1, 2, 2), 2, 2, {5, 6, 8, 9});
  EXPECT_EQ(a.submatrix(2, 0, 3, 0).getM(), 0);
  expectMatrix(Matrix::identity(2), 2, 2, {1, 0, 0, 1});
  expectMatrix(a - a * 2.0f, 3, 3, {-1, -2, -3, -4, -5, -6, -7, -8, -9});
  expectMatrix(-make(1, 2, {1, -2}), 1, 2, {-1, 2});
}

// An operand of another shape used to be read over this matrix's shape, past its end.
TEST(MatrixTest, ElementWiseWithSmallerOperandLeavesMatrixUnchanged) {
  Matrix a = make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // Applied even in part, either operand would show: the sum would add 10 to an element, the
  // product would turn one into zero.
  a += make(1, 2, {10, 10});
  a.multiplySelf(make(1, 1, {0}));
  expectMatrix(a, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
}

TEST(MatrixTest, ShapesBeyond255ElementsAreRefused) {
  // 16 * 16 = 256 is one more than a uint8_t can count. 15 * 17 = 255 just fits, and (14, 16) is
  // its last element, index 14 * 17 + 16 = 254.
  Matrix big(16, 16);
  EXPECT_EQ(big.getM(), 0);
  EXPECT_EQ(big.getN(), 0);
  Matrix ok(15, 17);
  EXPECT_EQ(ok.getM(), 15);
  ok(14, 16) = 1.0f;
  EXPECT_FLOAT_EQ(ok.sum(), 1.0f);
}

TEST(MatrixTest, CrossAndQuaternions) {
  const Matrix x = make(1, 3, {1, 0, 0});
  const Matrix y = make(1, 3, {0, 1, 0});
  expectMatrix(x.cross(y), 1, 3, {0, 0, 1});
  expectMatrix(x.cross(y, true), 1, 3, {0, 0, -1});
  EXPECT_EQ(x.cross(make(1, 4, {0, 0, 0, 0})).getN(), 0);

  // Components are in the order w, x, y, z, so this is i * j = k. The flag swaps the operands, and
  // the product changes sign.
  const Matrix i = make(1, 4, {0, 1, 0, 0});
  const Matrix j = make(1, 4, {0, 0, 1, 0});
  expectMatrix(i.quaternion_multiply(j), 1, 4, {0, 0, 0, 1});
  expectMatrix(i.quaternion_multiply(j, true), 1, 4, {0, 0, 0, -1});
  expectMatrix(make(1, 4, {2, 0, 0, 0}).quaternion_inverse(), 1, 4, {0.5f, 0, 0, 0});

  // A rotation quaternion holds the half angle: w = cos 45 and z = sin 45, both 0.7071.
  const float h = 0.70710677f;  // 90 degrees about z
  expectMatrix(x.quaternion_rotate(make(1, 4, {h, 0, 0, h})), 1, 3, {0, 1, 0});
}

TEST(MatrixTest, ZeroQuaternionHasNoInverse) {
  const Matrix z = make(1, 4, {0, 0, 0, 0});
  // The inverse divides by the squared length, which is 0 here, so an empty matrix is expected in
  // place of infinities.
  EXPECT_EQ(z.quaternion_inverse().getN(), 0);
  EXPECT_EQ(make(1, 3, {1, 2, 3}).quaternion_rotate(z).getN(), 0);
}

}  // namespace
