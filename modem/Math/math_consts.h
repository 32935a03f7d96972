// Shared constants and the one safe float-to-integer step of the geometry code.
#pragma once

#include <cmath>
#include <cstdint>

constexpr float MATH_DEG2RAD = 0.017453292f;
constexpr float MATH_RAD2DEG = 57.295776f;

// Truncates toward zero. A non-finite value gives 0 and values beyond the int32 range
// saturate, so a degenerate geometry case can never turn into undefined behaviour.
inline int32_t mathTruncToInt32(float v) {
  if (!std::isfinite(v)) return 0;
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

inline uint32_t mathTruncToUint32(float v) {
  if (!std::isfinite(v) || v <= 0.0f) return 0;
  if (v >= 4294967040.0f) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

// acos in degrees with its argument kept inside [-1, 1]: rounding in single precision
// may push a cosine a hair beyond 1, which would otherwise give NaN.
inline float mathAcosDeg(float c) {
  if (!(c <= 1.0f)) c = 1.0f;
  if (c < -1.0f) c = -1.0f;
  return std::acos(c) * MATH_RAD2DEG;
}
