// The waypoint program loader against any "./movements". Checked against the file's
// rules: taken exactly when the header is whole and both signatures match; the items
// are then the whole 13-byte records after it, at most the count in the header; any
// other file leaves the program empty. The pages stay within their 29 bytes and a
// program saved after loading loads back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_scratch.h"
#include "main/movement.h"

namespace {

using fuzzscratch::require;
using namespace qxrobot;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void writeFile(const uint8_t* data, size_t size) {
  FILE* f = std::fopen("movements", "wb");
  require(f != nullptr);
  require(std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzscratch::enter("qx_fuzz_movements", "movements");
  const bool good = size >= 16 && le32(data) == 0x34D981A3 && le32(data + 8) == 0x560BE032;
  size_t expected = 0;
  if (good) {
    expected = data[12];
    if (expected > (size - 16) / 13) expected = (size - 16) / 13;
  }
  writeFile(data, size);
  MovementCore::init();
  require(MovementCore::loadMovements() == good);
  MovementPath p = MovementCore::pathCopy();
  require(p.numMovements == expected);
  require(std::memcmp(p.movements, data + (good ? 16 : 0), expected * sizeof(MovementItem)) == 0);
  uint8_t page[WP_PAGE_CONTENT + 1];
  for (unsigned k = 0; k < 70; k++) {
    page[WP_PAGE_CONTENT] = 0xA5;
    MovementCore::waypointPage(static_cast<uint8_t>(k), page);
    require(page[WP_PAGE_CONTENT] == 0xA5);
    if (expected == 0 || k >= WP_PAGES) require(page[0] == 0xFF);
  }
  if (!good) return 0;
  require(MovementCore::saveMovements());
  MovementCore::init();
  require(MovementCore::loadMovements());
  MovementPath again = MovementCore::pathCopy();
  require(again.numMovements == expected);
  require(std::memcmp(again.movements, p.movements, expected * sizeof(MovementItem)) == 0);
  return 0;
}
