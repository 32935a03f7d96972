/*
 * Builds the signed, float and CRC helpers on the shared unsigned readers, so byte order is
 * settled in one place.
 */
#include "main/robot_utils.h"

#include <cstring>

namespace qxrobot {

uint16_t robot_crc16(const uint8_t* buf, uint16_t len) { return calc_crc16(buf, len); }

uint16_t get_uint16(const uint8_t* p) {
  uni_8x2_16 v;
  copy_2bytes_from_ptr(&v, p);
  return v.w;
}

// The cast keeps the bit pattern: 0xFFFF becomes -1.
int16_t get_int16(const uint8_t* p) { return static_cast<int16_t>(get_uint16(p)); }

int32_t get_int32(const uint8_t* p) { return static_cast<int32_t>(get_uint32(p)); }

// Copies the bits instead of converting the number: 0x3F800000 gives 1.0.
float get_float(const uint8_t* p) {
  uint32_t bits = get_uint32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

void copy_2bytes_to_ptr(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

}  // namespace qxrobot
