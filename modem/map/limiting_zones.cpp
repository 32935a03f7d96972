#include "map/limiting_zones.h"

#include <algorithm>
#include <cstdio>

#include "main/localtime.h"
#include "map/send_zones.h"
#include "soft_functions/zones_file.h"

LimitingZones limitingZones;

namespace {
constexpr double kSaveDelaySec = 1.0;
}  // namespace

uint8_t LimitingZone::getZoneSubmapsNum() const {
  uint8_t n = 0;
  while (n < ZONE_SUBMAPS_MAX && extendedSettings.zsubmaps.submaps[n] != 255) ++n;
  return n;
}

LimitingZone* LimitingZones::findZone(uint8_t id) const {
  for (const auto& z : zones)
    if (z->id == id) return z.get();
  return nullptr;
}

LimitingZone* LimitingZones::findOrAddZone(uint8_t id) {
  if (LimitingZone* z = findZone(id)) return z;
  if (zones.size() >= ZONES_MAX) {
    std::printf("Zones list full (%u), zone %u not added\r\n", static_cast<unsigned>(zones.size()),
                static_cast<unsigned>(id));
    return nullptr;
  }
  zones.push_back(std::make_unique<LimitingZone>(id));
  return zones.back().get();
}

LimitingZone* LimitingZones::getZoneByIndex(uint8_t index) const {
  if (index == ZONE_NONE || index >= zones.size()) return nullptr;
  return zones[index].get();
}

uint8_t LimitingZones::getZoneIndex(const LimitingZone* zone) const {
  for (size_t i = 0; i < zones.size(); ++i)
    if (zones[i].get() == zone) return static_cast<uint8_t>(i);
  return ZONE_NONE;
}

void LimitingZones::allocate(uint8_t n) {
  if (n == 0) {
    std::vector<std::unique_ptr<LimitingZone>>().swap(zones);
    return;
  }
  if (n < zones.size()) zones.resize(n);
  zones.reserve(n);
}

// Indexes shift or vanish with a deletion, so nothing may keep pointing at one.
void LimitingZones::forgetPositions() {
  clearZonesForSending();
  sendZones2Beacons.reset(nullptr);
  downloadZoneIndex = 0;
  downloadPointIndex = ZONES_SETTINGS_PACKET;
}

bool LimitingZones::deleteZone(uint8_t index) {
  if (!getZoneByIndex(index)) return false;
  zones.erase(zones.begin() + index);
  forgetPositions();
  return true;
}

void LimitingZones::deleteAllZones() {
  allocate(0);
  forgetPositions();
}

uint32_t LimitingZones::getGeofencingTimeout(uint8_t zoneIndex) const {
  const LimitingZone* zone = getZoneByIndex(zoneIndex);
  if (!zone || zone->getZoneType() != ZONE_TYPE_GEOFENCING) {
    zone = nullptr;
    for (const auto& z : zones)
      if (z->getZoneType() == ZONE_TYPE_GEOFENCING) {
        zone = z.get();
        break;
      }
  }
  return zone ? static_cast<uint32_t>(zone->defaultSettings.alarmTimeout) * 100u : 0u;
}

// ---- radio send list ------------------------------------------------------------------

void LimitingZones::setZonesForSending(ZoneSendMode mode) {
  allocZonesForSending(getNumZones());
  for (size_t i = 0; i < zones.size(); ++i) {
    zones[i]->sendMode = mode;
    zonesForSending[i] = static_cast<uint8_t>(i);
  }
}

void LimitingZones::removeZoneForSending(uint8_t index) {
  auto it = std::find(zonesForSending.begin(), zonesForSending.end(), index);
  if (it != zonesForSending.end()) zonesForSending.erase(it);
}

void LimitingZones::clearZonesForSending() { zonesForSending.clear(); }

void LimitingZones::allocZonesForSending(uint8_t n) { zonesForSending.assign(n, ZONE_NONE); }

uint8_t LimitingZones::getZoneForSending(uint8_t pos) const {
  return pos < zonesForSending.size() ? zonesForSending[pos] : ZONE_NONE;
}

// ---- delayed save ---------------------------------------------------------------------

void LimitingZones::scheduleSave() { saveTimeSec = getCurrentTimeSec() + kSaveDelaySec; }

void LimitingZones::service() {
  if (saveTimeSec == 0.0 || getCurrentTimeSec() < saveTimeSec) return;
  saveTimeSec = 0.0;
  cflash_save_zones();
}
