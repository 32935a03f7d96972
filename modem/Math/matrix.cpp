#include "Math/matrix.h"

#include <cmath>
#include <cstring>

namespace {

bool shapeFits(uint8_t m, uint8_t n) { return static_cast<uint16_t>(m) * n <= Matrix::kMaxElements; }

// Reads a quaternion from a 1x4 (w, x, y, z) or 1x3 (x, y, z; w = 0) row.
bool readQuat(const Matrix& a, float q[4]) {
  if (a.getM() != 1 || (a.getN() != 4 && a.getN() != 3)) return false;
  const uint8_t o = a.getN() == 4 ? 1 : 0;
  q[0] = o ? a(0, 0) : 0.0f;
  for (uint8_t k = 0; k < 3; ++k) q[k + 1] = a(0, static_cast<uint8_t>(k + o));
  return true;
}

Matrix quatRow(const float q[4]) {
  Matrix r(1, 4);
  for (uint8_t k = 0; k < 4; ++k) r(0, k) = q[k];
  return r;
}

void hamilton(const float a[4], const float b[4], float r[4]) {
  r[0] = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
  r[1] = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
  r[2] = a[0] * b[2] + a[2] * b[0] + a[3] * b[1] - a[1] * b[3];
  r[3] = a[0] * b[3] + a[3] * b[0] + a[1] * b[2] - a[2] * b[1];
}

}  // namespace

Matrix::Matrix(uint8_t m_, uint8_t n_, float* data_, bool transposed_) : transposed(transposed_) {
  if (!shapeFits(m_, n_)) {
    allocated = true;  // a 0x0 matrix, as a failed product gives
    return;
  }
  m = m_;
  n = n_;
  if (data_) {
    data = data_;
  } else {
    allocate();
  }
}

Matrix::Matrix(const float* data_, uint8_t m_, uint8_t n_) : Matrix(m_, n_) {
  if (data_ && data) copyData(data_);
}

Matrix::Matrix(const Matrix& other) { copyMatrix(other); }

Matrix& Matrix::operator=(const Matrix& other) {
  if (this != &other) copyMatrix(other);
  return *this;
}

Matrix::~Matrix() { release(); }

void Matrix::copyMatrix(const Matrix& other) {
  // A failed inverse has a shape but no storage: the copy is a failed inverse too, so
  // a test of isAllocated() on it still sees the failure.
  if (other.count() && !other.data) {
    release();
    data = nullptr;  // caller storage wrapped by this matrix is left alone
    m = other.m;
    n = other.n;
    transposed = other.transposed;
    return;
  }
  if (count() != other.count() || (other.count() && !data)) {
    release();
    m = other.m;
    n = other.n;
    allocate();
  }
  m = other.m;
  n = other.n;
  transposed = other.transposed;
  if (other.data && data) std::memcpy(data, other.data, sizeof(float) * count());
}

void Matrix::copyData(const float* src) {
  if (data && src) std::memcpy(data, src, sizeof(float) * count());
}

void Matrix::reset() {
  if (data) std::memset(data, 0, sizeof(float) * count());
}

float* Matrix::get(uint8_t i, uint8_t j) const {
  const uint8_t ofs = transposed ? static_cast<uint8_t>(i + j * m) : static_cast<uint8_t>(i * n + j);
  return data + ofs;
}

Matrix& Matrix::operator+=(const Matrix& b) {
  if (sameShape(b))
    for (uint8_t i = 0; i < m; ++i)
      for (uint8_t j = 0; j < n; ++j) (*this)(i, j) += b(i, j);
  return *this;
}

Matrix& Matrix::operator-=(const Matrix& b) {
  if (sameShape(b))
    for (uint8_t i = 0; i < m; ++i)
      for (uint8_t j = 0; j < n; ++j) (*this)(i, j) -= b(i, j);
  return *this;
}

Matrix& Matrix::multiplySelf(const Matrix& b) {
  if (sameShape(b))
    for (uint8_t i = 0; i < m; ++i)
      for (uint8_t j = 0; j < n; ++j) (*this)(i, j) *= b(i, j);
  return *this;
}

Matrix& Matrix::operator*=(float k) {
  if (data)
    for (uint16_t e = 0; e < count(); ++e) data[e] *= k;
  return *this;
}

Matrix Matrix::operator+(const Matrix& b) const { return Matrix(*this) += b; }
Matrix Matrix::operator-(const Matrix& b) const { return Matrix(*this) -= b; }
Matrix Matrix::operator-() const { return Matrix(*this) *= -1.0f; }
Matrix Matrix::operator*(float k) const { return Matrix(*this) *= k; }
Matrix Matrix::multiply(const Matrix& b) const { return Matrix(*this).multiplySelf(b); }

Matrix Matrix::operator~() const {
  Matrix r(*this);
  r.inverse();
  return r;
}

Matrix Matrix::dot(const Matrix& b, bool left) const {
  const Matrix& a = left ? b : *this;
  const Matrix& c = left ? *this : b;
  if (a.n != c.m || !a.data || !c.data) return Matrix(0, 0);
  Matrix r(a.m, c.n);
  if (!dotInto(b, r, left)) return Matrix(0, 0);
  return r;
}

bool Matrix::dotInto(const Matrix& b, Matrix& r, bool left) const {
  const Matrix& a = left ? b : *this;
  const Matrix& c = left ? *this : b;
  if (a.n != c.m || !a.data || !c.data || r.m != a.m || r.n != c.n || (!r.data && r.count())) return false;
  for (uint8_t i = 0; i < a.m; ++i)
    for (uint8_t j = 0; j < c.n; ++j) {
      float s = 0.0f;
      for (uint8_t k = 0; k < a.n; ++k) s += a(i, k) * c(k, j);
      r(i, j) = s;
    }
  return true;
}

void Matrix::dotSelf(const Matrix& b, bool left) {
  const Matrix r = dot(b, left);
  if (r.m == 0 && r.n == 0) return;
  copyMatrix(r);
}

void Matrix::swapRows(uint8_t a, uint8_t b) {
  for (uint8_t j = 0; j < n; ++j) {
    const float t = (*this)(a, j);
    (*this)(a, j) = (*this)(b, j);
    (*this)(b, j) = t;
  }
}

void Matrix::swapColumns(uint8_t a, uint8_t b) {
  for (uint8_t i = 0; i < m; ++i) {
    const float t = (*this)(i, a);
    (*this)(i, a) = (*this)(i, b);
    (*this)(i, b) = t;
  }
}

bool Matrix::inverse() {
  if (m != n || !data) {
    release();
    return false;
  }
  uint8_t pivotRow[16] = {0};  // n <= 15 since n x n <= 255
  for (uint8_t k = 0; k < n; ++k) {
    uint8_t p = k;
    float best = 0.0f;
    for (uint8_t i = k; i < n; ++i) {
      const float mag = std::fabs((*this)(i, k));
      if (best <= mag) {
        best = mag;
        p = i;
      }
    }
    if ((*this)(p, k) == 0.0f || !std::isfinite((*this)(p, k))) {
      release();
      return false;
    }
    if (p != k) swapRows(p, k);
    pivotRow[k] = p;
    const float b = (*this)(k, k);
    (*this)(k, k) = 1.0f;
    const float inv = 1.0f / b;
    for (uint8_t j = 0; j < n; ++j) (*this)(k, j) *= inv;
    for (uint8_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const float c = (*this)(i, k);
      (*this)(i, k) = 0.0f;
      for (uint8_t j = 0; j < n; ++j) (*this)(i, j) -= c * (*this)(k, j);
    }
  }
  for (int k = n - 1; k >= 0; --k) {
    const uint8_t kk = static_cast<uint8_t>(k);
    if (pivotRow[kk] != kk) swapColumns(kk, pivotRow[kk]);
  }
  return true;
}

void Matrix::transpose() {
  transposed = !transposed;
  const uint8_t t = m;
  m = n;
  n = t;
}

Matrix Matrix::getTransposed() const { return Matrix(n, m, data, !transposed); }

float Matrix::trace() const {
  float s = 0.0f;
  for (uint8_t i = 0; i < m && i < n; ++i) s += (*this)(i, i);
  return s;
}

float Matrix::sum() const {
  float s = 0.0f;
  if (data)
    for (uint16_t e = 0; e < count(); ++e) s += data[e];
  return s;
}

float Matrix::norm() const {
  float s = 0.0f;
  if (data)
    for (uint16_t e = 0; e < count(); ++e) s += data[e] * data[e];
  return std::sqrt(s);
}

void Matrix::normalize() {
  const float nv = norm();
  if (nv > 0.0f) *this *= 1.0f / nv;
}

Matrix Matrix::identity(uint8_t m_) {
  Matrix r(m_, m_);
  if (r.data)
    for (uint8_t i = 0; i < m_; ++i) r(i, i) = 1.0f;
  return r;
}

Matrix Matrix::submatrix(uint8_t rowTop, uint8_t colLeft, uint8_t rowBottom, uint8_t colRight) const {
  if (rowBottom < rowTop || colRight < colLeft || rowBottom >= m || colRight >= n || !data) return Matrix(0, 0);
  Matrix r(static_cast<uint8_t>(rowBottom - rowTop + 1), static_cast<uint8_t>(colRight - colLeft + 1));
  for (uint8_t i = 0; i < r.m; ++i)
    for (uint8_t j = 0; j < r.n; ++j) r(i, j) = (*this)(static_cast<uint8_t>(rowTop + i), static_cast<uint8_t>(colLeft + j));
  return r;
}

Matrix Matrix::cross(const Matrix& b, bool left) const {
  if (m != 1 || n != 3 || b.m != 1 || b.n != 3 || !data || !b.data) return Matrix(0, 0);
  const Matrix& u = left ? b : *this;
  const Matrix& v = left ? *this : b;
  Matrix r(1, 3);
  r(0, 0) = u(0, 1) * v(0, 2) - u(0, 2) * v(0, 1);
  r(0, 1) = u(0, 2) * v(0, 0) - u(0, 0) * v(0, 2);
  r(0, 2) = u(0, 0) * v(0, 1) - u(0, 1) * v(0, 0);
  return r;
}

Matrix Matrix::quaternion_multiply(const Matrix& b, bool left) const {
  float qa[4], qb[4], r[4];
  if (!data || !b.data || !readQuat(*this, qa) || !readQuat(b, qb)) return Matrix(0, 0);
  if (left)
    hamilton(qb, qa, r);
  else
    hamilton(qa, qb, r);
  return quatRow(r);
}

Matrix Matrix::quaternion_inverse() const {
  if (m != 1 || n != 4 || !data) return Matrix(0, 0);
  float q[4];
  readQuat(*this, q);
  const float n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (!(n2 > 0.0f)) return Matrix(0, 0);
  const float r[4] = {q[0] / n2, -q[1] / n2, -q[2] / n2, -q[3] / n2};
  return quatRow(r);
}

Matrix Matrix::quaternion_rotate(const Matrix& q) const {
  if (m != 1 || n != 3 || q.m != 1 || q.n != 4 || !data || !q.data) return Matrix(0, 0);
  const Matrix qi = q.quaternion_inverse();
  if (qi.getN() != 4) return Matrix(0, 0);
  const Matrix t = q.quaternion_multiply(*this);
  const Matrix r4 = t.quaternion_multiply(qi);
  return r4.submatrix(0, 1, 0, 3);
}

void Matrix::allocate() {
  release();
  allocated = true;
  data = count() ? new float[count()]() : nullptr;
}

void Matrix::release() {
  if (allocated) delete[] data;
  if (allocated) data = nullptr;
  allocated = false;
}

void Matrix::setDimensions(uint8_t m_, uint8_t n_) {
  release();
  if (shapeFits(m_, n_)) {
    m = m_;
    n = n_;
  } else {
    m = n = 0;
  }
  allocate();
}
