// The "map.bin" decoder against any bytes: it reads only what it was given, finds a
// header exactly for a complete header with the signature, returns nothing of a file
// that ends inside a record or block, returns no more records than the header
// announces and none of the kinds it must leave out, and what it returns encodes to a
// file that decodes to the same records again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "soft_functions/map_file_codec.h"
#include "utils/le_bytes.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void checkRecords(const MapFileDecoded& d) {
  require(d.content.submaps.size() <= d.headerSubmaps && d.content.devices.size() <= d.headerDevices);
  std::set<uint8_t> ids;
  for (const MapFileSubmap& s : d.content.submaps) {
    require(s.id != 255 && ids.insert(s.id).second);
    require(s.numPoints <= MAP_FILE_POLYGON_POINTS);
  }
  for (const MapFileDevice& r : d.content.devices) {
    require(r.adr != 0 && r.adr != 255);
    require(r.noServiceWords <= MAP_FILE_NO_SERVICE_WORDS);
    require(r.hasNoService || r.noServiceWords == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  const MapFileDecoded d = mapFileDecode(file.data(), file.size());
  if (size == 0) {
    require(d.result == MapFileResult::empty);
    return 0;
  }
  const bool header = size >= MAP_FILE_HEADER_SIZE && le_get32(data) == MAP_FILE_SIGNATURE;
  require((d.result == MapFileResult::badHeader) == !header);
  if (d.result != MapFileResult::ok) {
    require(d.content.submaps.empty() && d.content.devices.empty() && !d.hasTail);
    return 0;
  }
  checkRecords(d);

  const std::vector<uint8_t> image = mapFileEncode(d.content);
  const MapFileDecoded again = mapFileDecode(image.data(), image.size());
  require(again.result == MapFileResult::ok && again.hasTail);
  require(again.content.submaps.size() == d.content.submaps.size());
  require(again.content.devices.size() == d.content.devices.size());
  require(mapFileEncode(again.content) == image);
  return 0;
}
