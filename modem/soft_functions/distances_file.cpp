/*
 * Turns frozen beacon ranges into the bytes of one small file and back, and ties that codec to the
 * router's live devices. Saving collects the frozen ranges, encodes them and hands the image to
 * the durable writer. Loading reads the whole file, decodes it and adds the items to the beacons'
 * range tables, so the beacons must already be in the router's device list.
 */
#include "soft_functions/distances_file.h"

#include <cstdio>

#include "router/router.h"
#include "soft_functions/durable_file.h"
#include "soft_functions/whole_file.h"
#include "utils/le_bytes.h"

std::vector<uint8_t> distancesFileEncode(const std::vector<DistancesFileItem>& items) {
  // The zero fill supplies the reserved header word and byte 7 of each item, which nothing below
  // writes. Two items give 8 + 2 * 8 = 24 bytes.
  std::vector<uint8_t> out(DISTANCES_FILE_HEADER_SIZE + items.size() * DISTANCES_FILE_ITEM_SIZE, 0);
  le_put32(out.data(), DISTANCES_FILE_SIGNATURE);
  uint8_t* p = out.data() + DISTANCES_FILE_HEADER_SIZE;
  for (const DistancesFileItem& it : items) {
    p[0] = it.adrFrom;
    p[1] = it.adrTo;
    le_put32(p + 2, it.range);
    p[6] = it.flags;
    p += DISTANCES_FILE_ITEM_SIZE;
  }
  return out;
}

DistancesFileDecoded distancesFileDecode(const uint8_t* data, size_t size) {
  DistancesFileDecoded out;
  if (size < DISTANCES_FILE_HEADER_SIZE || le_get32(data) != DISTANCES_FILE_SIGNATURE) return out;
  size_t at = DISTANCES_FILE_HEADER_SIZE;
  // Since at never passes size, the unsigned difference cannot wrap. With 27 bytes, the items at 8
  // and 16 are read, at stops at 24 and the 3 bytes left give partialItem.
  for (; size - at >= DISTANCES_FILE_ITEM_SIZE; at += DISTANCES_FILE_ITEM_SIZE) {
    const uint8_t* p = data + at;
    out.items.push_back({p[0], p[1], le_get32(p + 2), p[6]});
  }
  out.result = at == size ? DistancesFileResult::ok : DistancesFileResult::partialItem;
  return out;
}

namespace {

std::vector<DistancesFileItem> frozenRanges() {
  std::vector<DistancesFileItem> items;
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    Device* dev = router.getDevice(i);
    if (!dev || !dev->isBeacon()) continue;
    for (uint8_t k = 0; k < dev->rangesContainer.getCount(); ++k) {
      const RangeTuple* t = dev->rangesContainer.getByIndex(k);
      if (t->flags & RANGE_FLAG_FROZEN) items.push_back({dev->address, t->to, t->range3d, t->flags});
    }
  }
  return items;
}

// A loaded range is marked as not measured in this run (0x08), which the host reads as
// unfrozen by it.
constexpr uint8_t kLoadedFlag = RANGE_FLAG_NOT_UPDATED;

Device* knownBeacon(uint8_t address) {
  if (address == 0 || address == 255) return nullptr;
  Device* dev = router.findDevice(address);
  return dev && dev->isBeacon() ? dev : nullptr;
}

void addItem(const DistancesFileItem& it) {
  Device* from = knownBeacon(it.adrFrom);
  // An item with an unknown end is dropped silently and does not make the load fail.
  if (!from || !knownBeacon(it.adrTo)) return;
  from->rangesContainer.add({it.adrTo, it.range, static_cast<uint8_t>(it.flags | kLoadedFlag)});
}

}  // namespace

bool cflash_save_frozen_ranges() {
  const std::vector<DistancesFileItem> items = frozenRanges();
  const std::vector<uint8_t> image = distancesFileEncode(items);
  if (durable_file_write(DISTANCES_FILE_NAME, image.data(), image.size())) return true;
  // The image is written whole; with no items it is only the header.
  if (items.empty()) std::fputs("Distances header error\r", stdout);
  return false;
}

bool cflash_load_frozen_ranges() {
  std::vector<uint8_t> bytes;
  bool ok = false;
  if (whole_file_read(DISTANCES_FILE_NAME, bytes, DISTANCES_FILE_MAX_SIZE)) {
    const DistancesFileDecoded d = distancesFileDecode(bytes.data(), bytes.size());
    // Items ahead of a cut are added too, so a false result does not mean the range tables are
    // unchanged.
    for (const DistancesFileItem& it : d.items) addItem(it);
    ok = d.result == DistancesFileResult::ok;
  }
  if (!ok) std::fputs("Load distances error\r", stdout);
  return ok;
}
