// "ulto_map.bin": a 137-byte header and the item buffer. A save never touches the old
// file before the new one is whole.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "map/ulto_map.h"
#include "platform/seams/qx_platform.h"
#include "soft_functions/durable_file.h"

namespace {

// The signature fills bytes 0 to 3, so the data size follows at 4 and the frozen flag at 8. Bytes
// 9 to 136 are written as 0 and loading ignores them.
constexpr size_t kDsizeOffset = 4;
constexpr size_t kFrozenOffset = 8;

void putU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t getU32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Fails on a read error as well as on a missing file; after a read error out may hold the part
// that was read.
bool readWhole(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

const char* ulto_map_file_path() {
  // Static, so the returned pointer outlives the call. The next call assigns the string again, so
  // callers should not keep the pointer.
  static std::string path;
  path = platform_path("/home/pi/orbinode/ulto_map.bin");
  return path.c_str();
}

// Header and buffer as one image, after rebuilding the buffer from the records.
std::vector<uint8_t> UltoMap::fileImage() {
  createUltoMapBuffer();
  std::vector<uint8_t> image(ULTO_MAP_HEADER_SIZE + ultoMapBufferSize, 0);
  putU32(image.data(), ULTO_MAP_SIGNATURE);
  putU32(image.data() + kDsizeOffset, ultoMapBufferSize);
  image[kFrozenOffset] = fIsFrozen ? 1 : 0;
  if (ultoMapBufferSize) std::memcpy(image.data() + ULTO_MAP_HEADER_SIZE, ultoMapBuffer, ultoMapBufferSize);
  return image;
}

bool UltoMap::save_ultomap_file() {
  const std::vector<uint8_t> image = fileImage();
  return durable_file_write(ulto_map_file_path(), image.data(), image.size());
}

UltoSaveResult UltoMap::saveIfDiff() {
  const std::vector<uint8_t> image = fileImage();
  std::vector<uint8_t> old;
  // Bytes beyond the new image are no difference, since loading takes only the size given in the
  // header. An old file that is missing or can't be read counts as changed and is written.
  if (readWhole(ulto_map_file_path(), &old) && old.size() >= image.size() &&
      std::memcmp(old.data(), image.data(), image.size()) == 0) {
    std::printf("Ulto-map file to save is already the same\r");
    return UltoSaveResult::Unchanged;
  }
  return durable_file_write(ulto_map_file_path(), image.data(), image.size()) ? UltoSaveResult::Written
                                                                               : UltoSaveResult::Failed;
}

bool UltoMap::load_ultomap_file() {
  std::vector<uint8_t> file;
  if (!readWhole(ulto_map_file_path(), &file)) return false;
  if (file.size() < ULTO_MAP_HEADER_SIZE || getU32(file.data()) != ULTO_MAP_SIGNATURE) return false;
  setFrozen(file[kFrozenOffset] != 0);
  saveTime = 0.0;  // loading schedules no save
  const uint32_t dsize = getU32(file.data() + kDsizeOffset);
  // The subtraction can't wrap, because the header size was checked above. When a file shorter
  // than its stated data is refused here, the frozen flag has already been taken from it, but no
  // item has been processed.
  if (dsize > file.size() - ULTO_MAP_HEADER_SIZE) {
    clearUltoMapBuffer();
    return false;
  }
  processUltoMapFile(file.data() + ULTO_MAP_HEADER_SIZE, dsize);
  createUltoMapBuffer();
  return true;
}
