// 256-bit masks of addresses or submap ids: n lives in bit n mod 32 of word n / 32.
#pragma once

#include <cstdint>

constexpr uint8_t ADDRESS_MASK_WORDS = 8;

inline bool addressMaskGet(const uint32_t* mask, uint8_t n) { return (mask[n >> 5] >> (n & 31)) & 1u; }

inline void addressMaskSet(uint32_t* mask, uint8_t n, bool v) {
  const uint32_t bit = 1u << (n & 31);
  if (v)
    mask[n >> 5] |= bit;
  else
    mask[n >> 5] &= ~bit;
}

inline void addressMaskFill(uint32_t* mask, bool v) {
  for (uint8_t i = 0; i < ADDRESS_MASK_WORDS; ++i) mask[i] = v ? 0xFFFFFFFFu : 0u;
}
