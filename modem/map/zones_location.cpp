// The zone test of the map update: does a mobile's position trigger a zone?
#include <cstdint>

#include "Device/device.h"
#include "map/limiting_zones.h"
#include "router/router.h"

namespace {

bool withinHeightBand(const LimitingZone& zone, const Vector3int* p) {
  const int32_t z0 = p->z / 10;
  return z0 >= zone.z1_cm && z0 <= zone.z2_cm;
}

bool hasPosition(const Device* dev) { return dev->getMapPosState() != notReady; }

// Another mobile with a position within limitMm (3D) of p.
bool anyMobileNear(const Vector3int* p, const Device* self, int64_t limitMm) {
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    const Device* other = router.getDevice(i);
    if (!other || other == self || !other->isMobile() || !hasPosition(other)) continue;
    if (p->distance(&other->map_data.posGlobal.posMm) < limitMm) return true;
  }
  return false;
}

// A zone that moves with the mobile beacon named in it: the alarm is about other
// mobiles coming closer than the radius (normal) or all of them staying away (inverted).
bool mobileSimpleTriggers(const LimitingZone& zone, const Vector3int* p, const Device* device) {
  const GeofencingZoneMobileSimple& ms = zone.extendedSettings.geofencing.ext.mobSimple;
  if (!device || device->address != ms.nimbetAddress) return false;
  const int64_t r = static_cast<int64_t>(ms.radius_cm) * 10;
  const int64_t e = zone.defaultSettings.extDistanceMm;
  const bool near = anyMobileNear(p, device, zone.isInverted() ? r + e : r - e);
  return zone.isInverted() ? !near : near;
}

// A margin above 0 asks for that depth beyond the outline; 0 or less is the outline
// itself (a negative margin would otherwise count every position as deeper than it).
bool polygonTriggers(const LimitingZone& zone, const Vector3int* p) {
  const bool inv = zone.isInverted();
  const int32_t e = zone.defaultSettings.extDistanceMm;
  if (e > 0) return zone.zonePolygon.pointDistance(p, inv) > static_cast<uint32_t>(e);
  return zone.zonePolygon.pointInside(p) != inv;
}

}  // namespace

bool LimitingZones::zoneTriggers(const LimitingZone& zone, const Vector3int* p, const Device* device) const {
  if (!withinHeightBand(zone, p)) return false;
  if (zone.getZoneType() == ZONE_TYPE_GEOFENCING && zone.extendedSettings.geofencing.mode == gfzMobileSimple)
    return mobileSimpleTriggers(zone, p, device);
  return polygonTriggers(zone, p);
}

uint8_t LimitingZones::zonesLocationGoodIndex(const Vector3int* p, ZoneType type, const Device* device) const {
  if (!p) return ZONE_NONE;
  for (size_t i = 0; i < zones.size(); ++i) {
    const LimitingZone& zone = *zones[i];
    if (!zone.isActive() || zone.getZoneType() != type) continue;
    if (zoneTriggers(zone, p, device)) return static_cast<uint8_t>(i);
  }
  return ZONE_NONE;
}
