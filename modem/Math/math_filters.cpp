#include "Math/math_filters.h"

float medianFilter(uint16_t* array, uint8_t count) {
  if (count == 0) return 0.0f;
  for (uint8_t i = 1; i < count; ++i) {
    const uint16_t v = array[i];
    uint8_t j = i;
    for (; j > 0 && array[j - 1] > v; --j) array[j] = array[j - 1];
    array[j] = v;
  }
  if (count == 1) return array[0];
  if (count == 2) return static_cast<float>((static_cast<uint32_t>(array[0]) + array[1]) / 2);
  return array[count / 2];
}

void normalize(float* array, uint8_t count) {
  float s = 0.0f;
  for (uint8_t i = 0; i < count; ++i) s += array[i];
  if (s == 0.0f) return;
  for (uint8_t i = 0; i < count; ++i) array[i] /= s;
}
