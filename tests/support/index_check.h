// Checks an 8-bit lookup index (key to slot) against a plain scan of the slots from slot
// 0, for every key: the index must name the first slot holding the key, 255 when none.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

// keyAt(i): the key held by slot i; indexOf(key): the slot the index answers (any value
// above 255 when the index's own getter disagrees with its slot).
template <typename KeyAt, typename IndexOf>
::testing::AssertionResult indexMatchesScan(unsigned count, KeyAt keyAt, IndexOf indexOf) {
  for (unsigned key = 0; key < 256; ++key) {
    unsigned first = 255;
    for (unsigned i = 0; i < count && first == 255; ++i)
      if (keyAt(i) == key) first = i;
    const unsigned got = indexOf(static_cast<uint8_t>(key));
    if (got != first) return ::testing::AssertionFailure() << "key " << key << ": index " << got << ", scan " << first;
  }
  return ::testing::AssertionSuccess();
}
