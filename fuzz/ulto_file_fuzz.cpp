// The "ulto_map.bin" loader against any file: a file without a complete header of the
// signature is refused and changes nothing; a loaded file gives a buffer no larger than
// its data part, which saves and loads back to the same bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "fuzz_scratch.h"
#include "map/ulto_map.h"
#include "platform/seams/qx_platform.h"

namespace {

std::vector<uint8_t> bufferOf(const UltoMap& store) {
  return std::vector<uint8_t>(store.ultoMapBuffer, store.ultoMapBuffer + store.ultoMapBufferSize);
}

void writeFile(const char* path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path, "wb");
  fuzzscratch::require(f != nullptr);
  fuzzscratch::require(size == 0 || std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
}

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The sandbox root is the scratch folder, so the store's absolute path lands in it.
  fuzzscratch::enter("ulto_file_fuzz", "home/pi/orbinode/ulto_map.bin");
  static bool madeFolders = false;
  if (!madeFolders) {
    char cwd[4096];
    fuzzscratch::require(getcwd(cwd, sizeof cwd) != nullptr);
    platform_set_root(cwd);
    for (const char* d : {"home", "home/pi", "home/pi/orbinode"}) fuzzscratch::require(mkdir(d, 0755) == 0);
    madeFolders = true;
    std::atexit([] { std::filesystem::remove_all(fuzzscratch::folder()); });
  }
  const char* path = ulto_map_file_path();
  writeFile(path, data, size);

  UltoMap store;
  const bool headerOk = size >= ULTO_MAP_HEADER_SIZE && le32(data) == ULTO_MAP_SIGNATURE;
  const bool loaded = store.load_ultomap_file();
  if (!headerOk) {
    fuzzscratch::require(!loaded && store.beaconsList.count() == 0 && store.submapsList.count() == 0);
    fuzzscratch::require(store.ultoMapBuffer == nullptr && !store.isFrozen());
    return 0;
  }
  const uint32_t dsize = le32(data + 4);
  fuzzscratch::require(loaded == (dsize <= size - ULTO_MAP_HEADER_SIZE));
  if (!loaded) {
    fuzzscratch::require(store.ultoMapBuffer == nullptr);
    return 0;
  }
  fuzzscratch::require(store.ultoMapBufferSize <= dsize);
  fuzzscratch::require(store.saveTime == 0.0);
  const std::vector<uint8_t> first = bufferOf(store);
  fuzzscratch::require(store.save_ultomap_file());
  UltoMap back;
  fuzzscratch::require(back.load_ultomap_file());
  fuzzscratch::require(bufferOf(back) == first && back.isFrozen() == store.isFrozen());
  return 0;
}
