// Little-endian field access byte by byte, for wire and file images: no struct dumps,
// no alignment or host byte-order assumptions. The caller has checked the length.
#pragma once

#include <cstdint>

inline void le_put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void le_put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint16_t le_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t le_get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline int16_t le_get16s(const uint8_t* p) { return static_cast<int16_t>(le_get16(p)); }
inline int32_t le_get32s(const uint8_t* p) { return static_cast<int32_t>(le_get32(p)); }
