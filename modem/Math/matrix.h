// Small dynamically sized float matrix (3x3, 3x1, 1x3, 1x4 in practice), used to solve
// the linear system of 3D trilateration and for quaternion arithmetic on row vectors.
// Element offsets are 8-bit, so a matrix holds at most 255 elements; a larger shape is
// refused and gives a 0x0 matrix.
#pragma once

#include <cstdint>

class Matrix {
 public:
  static constexpr uint16_t kMaxElements = 255;

  // Null data: owns a new zero-filled m x n array. Given data: wraps it without copying
  // or owning it.
  Matrix(uint8_t m_ = 0, uint8_t n_ = 0, float* data_ = nullptr, bool transposed_ = false);
  // Owns a new array holding a copy of m x n values.
  Matrix(const float* data_, uint8_t m_, uint8_t n_);
  Matrix(const Matrix& other);
  Matrix& operator=(const Matrix& other);
  virtual ~Matrix();

  void copyMatrix(const Matrix& other);
  void copyData(const float* src);
  void reset();

  // Address of element (i, j); no bounds check (callers use the shapes they built).
  float* get(uint8_t i, uint8_t j) const;
  float* set(uint8_t i, uint8_t j) const { return get(i, j); }
  float& operator()(uint8_t i, uint8_t j) const { return *get(i, j); }

  // In place over this matrix's shape. An operand of another shape leaves this matrix
  // unchanged.
  Matrix& operator+=(const Matrix& b);
  Matrix& operator-=(const Matrix& b);
  Matrix& multiplySelf(const Matrix& b);
  Matrix& operator*=(float k);

  Matrix operator+(const Matrix& b) const;
  Matrix operator-(const Matrix& b) const;
  Matrix operator-() const;
  Matrix operator*(float k) const;
  Matrix multiply(const Matrix& b) const;
  Matrix operator~() const;

  // this . B, or B . this with left; 0x0 when the inner dimensions differ.
  Matrix dot(const Matrix& b, bool left = false) const;
  // The same product written into r, which already has the product's shape (storage
  // the caller provides, so nothing is allocated); false, r unchanged, when it does not fit.
  bool dotInto(const Matrix& b, Matrix& r, bool left = false) const;
  // The same product stored into this matrix; unchanged when the dimensions do not fit.
  void dotSelf(const Matrix& b, bool left = false);
  // In-place Gauss-Jordan inversion; false for a singular or non-square matrix, whose
  // storage is then released: isAllocated() is false afterwards, and stays false in
  // every copy of it. (A matrix over caller storage never owned it: only the result
  // tells.)
  bool inverse();
  void transpose();
  Matrix getTransposed() const;

  float trace() const;
  float sum() const;
  float norm() const;
  void normalize();
  static Matrix identity(uint8_t m_);
  // Copy of the block with inclusive bounds; 0x0 for a block outside the matrix.
  Matrix submatrix(uint8_t rowTop, uint8_t colLeft, uint8_t rowBottom, uint8_t colRight) const;
  Matrix cross(const Matrix& b, bool left = false) const;
  Matrix quaternion_multiply(const Matrix& b, bool left = false) const;
  Matrix quaternion_inverse() const;
  Matrix quaternion_rotate(const Matrix& q) const;

  void allocate();
  void release();
  bool isAllocated() const { return allocated; }
  void setAllocated(bool v) { allocated = v; }
  uint8_t getM() const { return m; }
  uint8_t getN() const { return n; }
  void setM(uint8_t m_) { setDimensions(m_, n); }
  void setN(uint8_t n_) { setDimensions(m, n_); }
  // Reallocates (contents are not kept; the new array is zero-filled).
  void setDimensions(uint8_t m_, uint8_t n_);
  bool isTransposed() const { return transposed; }
  void setTransposed(bool v) { transposed = v; }
  const float* rawData() const { return data; }

 private:
  uint16_t count() const { return static_cast<uint16_t>(m) * n; }
  bool sameShape(const Matrix& b) const { return m == b.m && n == b.n; }
  void swapRows(uint8_t a, uint8_t b);
  void swapColumns(uint8_t a, uint8_t b);

  float* data = nullptr;
  uint8_t m = 0;
  uint8_t n = 0;
  bool allocated = false;
  bool transposed = false;
};
