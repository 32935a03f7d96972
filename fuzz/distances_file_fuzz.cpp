// The "distances.bin" decoder against any bytes: a header exactly for a complete one
// with the signature, one item per whole 8 bytes after it, success exactly when no
// bytes are left over, and the items encode to a file that decodes to them again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "soft_functions/distances_file.h"
#include "utils/le_bytes.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool sameItems(const std::vector<DistancesFileItem>& a, const std::vector<DistancesFileItem>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].adrFrom != b[i].adrFrom || a[i].adrTo != b[i].adrTo || a[i].range != b[i].range ||
        a[i].flags != b[i].flags)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  const DistancesFileDecoded d = distancesFileDecode(file.data(), file.size());
  const bool header = size >= DISTANCES_FILE_HEADER_SIZE && le_get32(data) == DISTANCES_FILE_SIGNATURE;
  if (!header) {
    require(d.result == DistancesFileResult::badHeader && d.items.empty());
    return 0;
  }
  const size_t body = size - DISTANCES_FILE_HEADER_SIZE;
  require(d.items.size() == body / DISTANCES_FILE_ITEM_SIZE);
  require((d.result == DistancesFileResult::ok) == (body % DISTANCES_FILE_ITEM_SIZE == 0));
  for (size_t i = 0; i < d.items.size(); ++i) {
    const uint8_t* p = data + DISTANCES_FILE_HEADER_SIZE + DISTANCES_FILE_ITEM_SIZE * i;
    require(d.items[i].adrFrom == p[0] && d.items[i].adrTo == p[1] && d.items[i].range == le_get32(p + 2));
  }
  const std::vector<uint8_t> image = distancesFileEncode(d.items);
  const DistancesFileDecoded again = distancesFileDecode(image.data(), image.size());
  require(again.result == DistancesFileResult::ok && sameItems(again.items, d.items));
  return 0;
}
