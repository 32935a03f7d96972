// The "ulto_map.ini" grammar against any text: the lists stay sorted, unique and
// within their limits, every submap of an existing map carries that map's channel, and
// the buffer built from the result parses back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "map/ulto_map.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

std::vector<uint8_t> bufferOf(UltoMap& store) {
  store.createUltoMapBuffer();
  return std::vector<uint8_t>(store.ultoMapBuffer, store.ultoMapBuffer + store.ultoMapBufferSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UltoMap store;
  ultomap_parse_ini(reinterpret_cast<const char*>(data), size, store);
  require(store.mapsList.count() <= ULTO_MAX_MAPS);
  for (uint16_t i = 1; i < store.beaconsList.count(); ++i)
    require(store.beaconsList.get(i - 1)->address < store.beaconsList.get(i)->address);
  for (uint16_t i = 0; i < store.submapsList.count(); ++i) {
    const UltoMapSubmap* s = store.submapsList.get(i);
    require(s->id != ULTO_NO_MAP && s->beacons_num <= ULTO_SUBMAP_MEMBERS);
    require(i == 0 || store.submapsList.get(i - 1)->id < s->id);
    const UltoMapMap* m = store.mapsList.find(s->map_id);
    require(!m || m->radio_channr == s->radio_channr);
  }
  const std::vector<uint8_t> built = bufferOf(store);
  UltoMap again;
  again.processUltoMapFile(built.data(), static_cast<uint32_t>(built.size()));
  require(bufferOf(again) == built);
  return 0;
}
