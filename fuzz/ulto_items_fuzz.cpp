// The ulto map's item-buffer parser against any bytes, through both entry points. The
// whole-store parse keeps its lists sorted with unique keys and within their limits,
// and the buffer rebuilt from it parses back to the same bytes. The one-map parse,
// when it refuses a buffer, leaves the store it was given as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "map/ulto_map.h"
#include "map/ulto_map_items.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

std::vector<uint8_t> bufferOf(UltoMap& store) {
  store.createUltoMapBuffer();
  return std::vector<uint8_t>(store.ultoMapBuffer, store.ultoMapBuffer + store.ultoMapBufferSize);
}

void requireSorted(const UltoMap& store) {
  for (uint16_t i = 1; i < store.beaconsList.count(); ++i)
    require(store.beaconsList.get(i - 1)->address < store.beaconsList.get(i)->address);
  for (uint16_t i = 1; i < store.submapsList.count(); ++i)
    require(store.submapsList.get(i - 1)->id < store.submapsList.get(i)->id);
  for (uint16_t i = 1; i < store.mapsList.count(); ++i)
    require(store.mapsList.get(i - 1)->map_id < store.mapsList.get(i)->map_id);
  for (uint16_t i = 0; i < store.submapsList.count(); ++i)
    require(store.submapsList.get(i)->beacons_num <= ULTO_SUBMAP_MEMBERS);
}

// A store holding map 1 (submap 200) and map 2 (submap 201) before the one-map parse.
void seed(UltoMap& store) {
  std::vector<uint8_t> buf;
  for (uint8_t map : {1, 2}) {
    UltoMapSubmap s;
    s.id = static_cast<uint8_t>(199 + map), s.map_id = map;
    uint8_t item[ULTO_SUBMAP_ITEM_MAX];
    buf.insert(buf.end(), item, item + ulto_write_submap_item(s, item));
  }
  store.processUltoMapFile(buf.data(), static_cast<uint32_t>(buf.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* quiet = std::freopen("/dev/null", "w", stdout);  // the refusal lines
  require(quiet != nullptr);
  const std::vector<uint8_t> input(data, data + size);
  const uint32_t n = static_cast<uint32_t>(input.size());

  UltoMap whole;
  whole.processUltoMapFile(input.data(), n);
  requireSorted(whole);
  const std::vector<uint8_t> built = bufferOf(whole);
  require(built.size() <= size);  // rebuilding only merges and cuts
  UltoMap again;
  again.processUltoMapFile(built.data(), static_cast<uint32_t>(built.size()));
  require(bufferOf(again) == built);

  UltoMap one;
  seed(one);
  const std::vector<uint8_t> before = bufferOf(one);
  if (!one.processUltoMapFile_1map(input.data(), n)) require(bufferOf(one) == before);
  requireSorted(one);
  return 0;
}
