// What the ulto map fuzz targets check of a store: its lists sorted with unique keys
// and members within their limit, and its rebuilt item buffer.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "map/ulto_map.h"

namespace ultocheck {

inline void require(bool ok) {
  if (!ok) std::abort();
}

inline std::vector<uint8_t> bufferOf(UltoMap& store) {
  store.createUltoMapBuffer();
  return std::vector<uint8_t>(store.ultoMapBuffer, store.ultoMapBuffer + store.ultoMapBufferSize);
}

inline void requireSorted(const UltoMap& store) {
  for (uint16_t i = 1; i < store.beaconsList.count(); ++i)
    require(store.beaconsList.get(i - 1)->address < store.beaconsList.get(i)->address);
  for (uint16_t i = 1; i < store.submapsList.count(); ++i)
    require(store.submapsList.get(i - 1)->id < store.submapsList.get(i)->id);
  for (uint16_t i = 1; i < store.mapsList.count(); ++i)
    require(store.mapsList.get(i - 1)->map_id < store.mapsList.get(i)->map_id);
  for (uint16_t i = 0; i < store.submapsList.count(); ++i)
    require(store.submapsList.get(i)->beacons_num <= ULTO_SUBMAP_MEMBERS);
}

// The buffer rebuilt from store parses into a new store that rebuilds the same bytes.
inline void requireRoundTrip(UltoMap& store) {
  const std::vector<uint8_t> built = bufferOf(store);
  UltoMap again;
  again.processUltoMapFile(built.data(), static_cast<uint32_t>(built.size()));
  require(bufferOf(again) == built);
}

}  // namespace ultocheck
