/*
 * Moves the zone list between limitingZones and its file. Saving encodes the whole list in memory
 * and hands it to one write; loading reads and decodes the whole file before it touches the live
 * list.
 */
#include <cstdio>

#include "soft_functions/durable_file.h"
#include "soft_functions/whole_file.h"
#include "soft_functions/zones_file.h"

namespace {

bool applyDecoded(const ZonesFileDecoded& d) {
  // Returning before the delete keeps the live list when the header is short or foreign.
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
  // The && keeps a failed read from reaching the decoder or the live list.
  const bool ok = whole_file_read(ZONES_FILE_NAME, bytes, ZONES_FILE_MAX_SIZE) && applyDecoded(zonesFileDecode(bytes.data(), bytes.size()));
  if (!ok) std::fputs("Load zones error\r", stdout);
  return ok;
}
