// Small caches the router keeps for the host and the stream output: the rings of the
// latest ranges and the IMU records, and the range tables it frees.
#include <cstring>

#include "main/adjust_sys.h"
#include "map/map.h"
#include "protocols/pi2mboard.h"
#include "router/router.h"

namespace {

// Keeps at most one entry per ordered rx/tx pair: a known pair is updated in place, and a new one
// overwrites the slot at the iterator. An update does not move the entry, so a freshly updated
// pair can be the next one replaced.
void putInRing(tdevices_us_range_simple* ring, uint8_t* iterator, uint8_t rx, uint8_t tx, uint32_t range_mm,
               bool mayAdd) {
  for (uint8_t i = 0; i < LAST_US_RANGES_RING; ++i) {
    if (ring[i].rx_adr == rx && ring[i].tx_adr == tx) {
      ring[i].range_mm = range_mm;
      return;
    }
  }
  if (!mayAdd) return;
  ring[*iterator] = tdevices_us_range_simple{rx, tx, range_mm};
  *iterator = static_cast<uint8_t>((*iterator + 1) % LAST_US_RANGES_RING);
}

}  // namespace

void Router::setLastUsRange(uint8_t rx, uint8_t tx, uint32_t range_mm, bool txIsMobile) {
  lastUsRangesUpdated = true;
  // Limits new pairs only; a pair already in a ring still gets its new range when this is false.
  const bool mayAdd = devicesList.isInList(rx) && (map.isInUnfrozenSubmap(rx) || txIsMobile);
  putInRing(router_last_us_ranges_pc, &router_last_us_ranges_iterator_pc, rx, tx, range_mm, mayAdd);
  putInRing(router_last_us_ranges_stream, &router_last_us_ranges_iterator_stream, rx, tx, range_mm, mayAdd);
}

// The cache keeps ownership of the returned record, and getImuDataCache deletes it, so the pointer
// must not be held past that. With every slot taken, an unread record is wiped and reused.
StreamIMUData* Router::addImuDataCache() {
  for (StreamIMUData*& slot : imuDataCache) {
    if (!slot) {
      slot = new StreamIMUData();
      return slot;
    }
  }
  imuDataCachePos = static_cast<uint8_t>((imuDataCachePos + 1) % IMU_DATA_CACHE_SLOTS);
  StreamIMUData* slot = imuDataCache[imuDataCachePos];
  std::memset(slot, 0, sizeof *slot);
  return slot;
}

// Takes one record out by copy and frees its slot. An empty cache yields a zeroed record, which
// only notEmptyImuDataCache tells apart from real data.
StreamIMUData Router::getImuDataCache() {
  StreamIMUData out{};
  for (uint8_t k = 1; k <= IMU_DATA_CACHE_SLOTS; ++k) {
    StreamIMUData*& slot = imuDataCache[(imuDataCachePos + k) % IMU_DATA_CACHE_SLOTS];
    if (!slot) continue;
    out = *slot;
    delete slot;
    slot = nullptr;
    break;
  }
  return out;
}

bool Router::notEmptyImuDataCache() const {
  for (const StreamIMUData* slot : imuDataCache)
    if (slot) return true;
  return false;
}

// Drops the ranges of beacons outside every unfrozen submap. The walk starts at index 1, as the
// liveness check does, and leaves entry 0 alone.
void Router::freeUnusefuleRanges() {
  if (isInverseSystem()) return;
  for (uint8_t i = 1; i < devicesList.getCount(); ++i) {
    Device* dev = devicesList.getByIndex(i);
    if (dev->isBeacon() && !map.isInUnfrozenSubmap(dev->address)) dev->clearAllRanges();
  }
}

// Tenths of a hertz from a cycle time in microseconds: 100000 us gives 100, that is 10 Hz. Zero is
// answered first to avoid dividing by it.
uint16_t Router::DEPRECATED_getUpdateRate_deciHz() const {
  if (fullTimeResetCycleTime_us == 0) return 0;
  return static_cast<uint16_t>(10000000u / fullTimeResetCycleTime_us);
}
