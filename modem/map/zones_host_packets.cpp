// The host's zone download and upload packets (bytes 0-37 / 0-36, little-endian).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "map/limiting_zones.h"
#include "utils/le_bytes.h"

namespace {

constexpr size_t kLastPacketByte = 37;
constexpr size_t kPointsOffset = 5;
constexpr size_t kPointSize = 8;  // x, y int32 mm

int16_t mmToCm(uint32_t raw) {
  const int32_t cm = static_cast<int32_t>(raw) / 10;
  return static_cast<int16_t>(std::clamp<int32_t>(cm, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

void putGeofencingSettings(const GeofencingZoneSettings& g, uint8_t* buf) {
  buf[16] = static_cast<uint8_t>(g.mode);
  if (g.mode != gfzMobileSimple) return;
  buf[17] = g.ext.mobSimple.nimbetAddress;
  le_put16(buf + 18, g.ext.mobSimple.radius_cm);
}

void takeGeofencingSettings(GeofencingZoneSettings& g, const uint8_t* buf) {
  g.mode = static_cast<GeofencingZoneMode>(buf[16]);
  if (g.mode != gfzMobileSimple) return;
  g.ext.mobSimple.nimbetAddress = buf[17];
  g.ext.mobSimple.radius_cm = le_get16(buf + 18);
}

void takeSettings(LimitingZone& zone, const uint8_t* buf) {
  zone.z1_cm = static_cast<int16_t>(le_get16(buf + 6));
  zone.z2_cm = static_cast<int16_t>(le_get16(buf + 8));
  zone.defaultSettings.extDistanceMm = static_cast<int32_t>(le_get32(buf + 10));
  zone.defaultSettings.alarmTimeout = le_get16(buf + 14);
  if (zone.getZoneType() == ZONE_TYPE_GEOFENCING)
    takeGeofencingSettings(zone.extendedSettings.geofencing, buf);
  else if (zone.namesSubmaps())
    std::memcpy(zone.extendedSettings.zsubmaps.submaps, buf + 16, ZONE_SUBMAPS_MAX);
}

void takePoints(LimitingZone& zone, const uint8_t* buf) {
  for (unsigned i = 0; i < ZONES_HOST_POINTS_PER_PACKET; ++i) {
    const unsigned index = buf[2] + i;
    if (index >= zone.zonePolygon.getNumPoints()) break;
    const uint8_t* p = buf + kPointsOffset + kPointSize * i;
    zone.zonePolygon.setPoint(static_cast<uint8_t>(index), mmToCm(le_get32(p)), mmToCm(le_get32(p + 4)));
  }
}

}  // namespace

void LimitingZones::fillSettingsPacket(const LimitingZone& zone, uint8_t* buf) {
  buf[2] = ZONES_SETTINGS_PACKET;
  le_put16(buf + 6, static_cast<uint16_t>(zone.z1_cm));
  le_put16(buf + 8, static_cast<uint16_t>(zone.z2_cm));
  le_put32(buf + 10, static_cast<uint32_t>(zone.defaultSettings.extDistanceMm));
  le_put16(buf + 14, zone.defaultSettings.alarmTimeout);
  if (zone.getZoneType() == ZONE_TYPE_GEOFENCING)
    putGeofencingSettings(zone.extendedSettings.geofencing, buf);
  else if (zone.namesSubmaps())
    std::memcpy(buf + 16, zone.extendedSettings.zsubmaps.submaps, ZONE_SUBMAPS_MAX);
  downloadPointIndex = 0;
}

void LimitingZones::fillPointsPacket(const LimitingZone& zone, uint8_t* buf) {
  const uint8_t first = downloadPointIndex;
  const uint8_t count = zone.zonePolygon.getNumPoints();
  const unsigned n = first < count ? std::min<unsigned>(ZONES_HOST_POINTS_PER_PACKET, count - first) : 0;
  buf[2] = first;
  for (unsigned i = 0; i < n; ++i) {
    const PolygonPoint& pt = zone.zonePolygon.getPoints()[first + i];
    le_put32(buf + kPointsOffset + kPointSize * i, static_cast<uint32_t>(pt.xCm * 10));
    le_put32(buf + kPointsOffset + kPointSize * i + 4, static_cast<uint32_t>(pt.yCm * 10));
  }
  if (first + n < count) {
    downloadPointIndex = static_cast<uint8_t>(first + n);
    return;
  }
  ++downloadZoneIndex;
  downloadPointIndex = ZONES_SETTINGS_PACKET;
  if (downloadZoneIndex >= zones.size()) buf[kLastPacketByte] = 1;
}

void LimitingZones::fillDownloadingPacket(uint8_t* buf, bool isFirst) {
  std::memset(buf, 0, ZONES_DOWNLOAD_PACKET_SIZE);
  if (isFirst) {
    downloadZoneIndex = 0;
    downloadPointIndex = ZONES_SETTINGS_PACKET;
  }
  buf[4] = getNumZones();
  const LimitingZone* zone = getZoneByIndex(downloadZoneIndex);
  if (!zone) {  // no zones, or the download is over
    buf[kLastPacketByte] = 1;
    return;
  }
  buf[0] = downloadZoneIndex;
  buf[1] = zone->zonePolygon.getNumPoints();
  buf[3] = zone->zoneOptions;
  if (downloadPointIndex == ZONES_SETTINGS_PACKET)
    fillSettingsPacket(*zone, buf);
  else
    fillPointsPacket(*zone, buf);
}

bool LimitingZones::processUploadingPacket(const uint8_t* buf, size_t size) {
  if (!buf || size < ZONES_UPLOAD_PACKET_SIZE) {
    std::printf("Bad zones packet size: %u \r\n", static_cast<unsigned>(size));
    return false;
  }
  if (buf[4] < getNumZones()) deleteAllZones();
  LimitingZone* zone = findOrAddZone(buf[0]);
  if (!zone) return false;
  zone->zonePolygon.allocatePoints(buf[1]);
  zone->zoneOptions = buf[3];
  if (buf[2] != ZONES_SETTINGS_PACKET)
    takePoints(*zone, buf);
  else if (buf[5] == 0)
    takeSettings(*zone, buf);
  // Every applied packet changes what the file must hold, settings included.
  scheduleSave();
  return true;
}
