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
#include "ulto_store_check.h"

using ultocheck::bufferOf;
using ultocheck::require;

namespace {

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
  ultocheck::requireSorted(whole);
  require(bufferOf(whole).size() <= size);  // rebuilding only merges and cuts
  ultocheck::requireRoundTrip(whole);

  UltoMap one;
  seed(one);
  const std::vector<uint8_t> before = bufferOf(one);
  if (!one.processUltoMapFile_1map(input.data(), n)) require(bufferOf(one) == before);
  ultocheck::requireSorted(one);
  return 0;
}
