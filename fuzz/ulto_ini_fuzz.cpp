// The "ulto_map.ini" grammar against any text: the lists stay sorted, unique and
// within their limits, every submap of an existing map carries that map's channel, and
// the buffer built from the result parses back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "map/ulto_map.h"
#include "ulto_store_check.h"

using ultocheck::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UltoMap store;
  ultomap_parse_ini(reinterpret_cast<const char*>(data), size, store);
  ultocheck::requireSorted(store);
  require(store.mapsList.count() <= ULTO_MAX_MAPS);
  for (uint16_t i = 0; i < store.submapsList.count(); ++i) {
    const UltoMapSubmap* s = store.submapsList.get(i);
    require(s->id != ULTO_NO_MAP);
    const UltoMapMap* m = store.mapsList.find(s->map_id);
    require(!m || m->radio_channr == s->radio_channr);
  }
  ultocheck::requireRoundTrip(store);
  return 0;
}
