// The "zones.bin" decoder against any bytes: it reads only the bytes it was given,
// reports a valid header exactly for a complete header with the signature, returns no
// more zones than the header announces, and what it returns encodes to a file that
// decodes to the same zones again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "map/limiting_zones.h"
#include "soft_functions/zones_file.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// The decoded zones as a list (later records with a repeated id replace earlier ones,
// as the loader does).
void fill(LimitingZones& list, const std::vector<LimitingZone>& zones) {
  for (const LimitingZone& z : zones) {
    LimitingZone* slot = list.findOrAddZone(z.id);
    require(slot != nullptr);
    *slot = z;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  const ZonesFileDecoded d = zonesFileDecode(file.data(), file.size());
  const bool hasSignature = size >= ZONES_FILE_HEADER_SIZE && data[0] == 0x08 && data[1] == 0x16 && data[2] == 0x27 &&
                       data[3] == 0x48;
  require(d.headerValid() == hasSignature);
  if (!hasSignature) {
    require(d.zones.empty());
    return 0;
  }
  require(d.zones.size() <= data[4]);
  require((d.result == ZonesFileResult::ok) == (d.zones.size() == data[4]));

  LimitingZones first;
  fill(first, d.zones);
  const std::vector<uint8_t> image = zonesFileEncode(first);
  const ZonesFileDecoded again = zonesFileDecode(image.data(), image.size());
  require(again.result == ZonesFileResult::ok && again.zones.size() == first.getNumZones());
  LimitingZones second;
  fill(second, again.zones);
  require(zonesFileEncode(second) == image);
  return 0;
}
