// The order of the items of a multi-frequency range result, shared by the modem that
// plans the cycle and reads the answers and by the beacons that answer: one item per
// frequency in use, by ascending packed filter id (the set bits of the frequency mask
// from bit 0). Five items go in the 58-byte function 83, up to three more in 84.
#pragma once

#include <cstdint>

constexpr uint8_t MF_RANGE_RESULT_LEN = 58;  // with sender, function and CRC
constexpr uint8_t MF_RANGE_ITEM_LEN = 9;     // range u16, quality, two more candidates
constexpr uint8_t MF_RANGE_ITEMS_FIRST = 5;
constexpr uint8_t MF_RANGE_ITEMS_MORE = 3;
constexpr uint8_t MF_PACKED_IDS = 8;

// Writes the packed ids of the set bits of freqMask in item order into ids (room for
// MF_PACKED_IDS); returns how many.
inline uint8_t mfRangeItemOrder(uint8_t freqMask, uint8_t* ids) {
  uint8_t n = 0;
  for (uint8_t id = 0; id < MF_PACKED_IDS; ++id)
    if (freqMask & (1u << id)) ids[n++] = id;
  return n;
}
