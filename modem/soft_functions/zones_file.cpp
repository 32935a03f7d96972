#include <cstdio>
#include <memory>

#include "soft_functions/durable_file.h"
#include "soft_functions/zones_file.h"

namespace {

// The whole file, at most as large as the format allows (anything after that is never
// read by the decoder anyway). False when it cannot be opened or read.
bool readZonesFile(std::vector<uint8_t>& out) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(ZONES_FILE_NAME, "rb"), std::fclose);
  if (!f) return false;
  out.resize(ZONES_FILE_MAX_SIZE);
  const size_t n = std::fread(out.data(), 1, out.size(), f.get());
  if (std::ferror(f.get())) return false;
  out.resize(n);
  return true;
}

bool applyDecoded(const ZonesFileDecoded& d) {
  if (!d.headerValid()) return false;
  limitingZones.deleteAllZones();
  for (const LimitingZone& stored : d.zones) {
    LimitingZone* zone = limitingZones.findOrAddZone(stored.id);
    if (!zone) return false;
    *zone = stored;
  }
  return d.result == ZonesFileResult::ok;
}

}  // namespace

bool cflash_save_zones() {
  const std::vector<uint8_t> image = zonesFileEncode(limitingZones);
  if (durable_file_write(ZONES_FILE_NAME, image.data(), image.size())) return true;
  // The image is written whole; a list without zones is only its header.
  std::fputs(limitingZones.getNumZones() == 0 ? "Save zones header error\r" : "Save zones error\r", stdout);
  return false;
}

bool cflash_load_zones() {
  std::vector<uint8_t> bytes;
  const bool ok = readZonesFile(bytes) && applyDecoded(zonesFileDecode(bytes.data(), bytes.size()));
  if (!ok) std::fputs("Load zones error\r", stdout);
  return ok;
}
