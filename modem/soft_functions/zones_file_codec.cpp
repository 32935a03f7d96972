/*
 * Converts the zone list to one byte image and back. Encoding sums the record sizes, allocates the
 * buffer once and fills it zone by zone; decoding checks each record's length and signature before
 * it reads the fields and points. Both directions advance by 36 bytes plus 4 per point. The put
 * and take functions mirror each other's offsets, so a layout change has to be made in both.
 */
#include <cstring>

#include "soft_functions/zones_file.h"
#include "utils/le_bytes.h"

namespace {

constexpr size_t kExtendedOffset = 24;

// Geofencing uses bytes 0 to 3, 4, and 6 to 7. Byte 5, and the whole block for zones that match
// neither branch, keep the zeros of the encoder's buffer.
void putExtended(const LimitingZone& zone, uint8_t* ext) {
  if (zone.namesSubmaps()) {
    std::memcpy(ext, zone.extendedSettings.zsubmaps.submaps, ZONE_SUBMAPS_MAX);
  } else if (zone.getZoneType() == ZONE_TYPE_GEOFENCING) {
    const GeofencingZoneSettings& g = zone.extendedSettings.geofencing;
    le_put32(ext, g.mode);
    ext[4] = g.ext.mobSimple.nimbetAddress;
    le_put16(ext + 6, g.ext.mobSimple.radius_cm);
  }
}

void takeExtended(LimitingZone& zone, const uint8_t* ext) {
  // The branch is picked by asking the zone, not the bytes, so takeRecord fills the other fields
  // first.
  if (zone.namesSubmaps()) {
    std::memcpy(zone.extendedSettings.zsubmaps.submaps, ext, ZONE_SUBMAPS_MAX);
  } else if (zone.getZoneType() == ZONE_TYPE_GEOFENCING) {
    GeofencingZoneSettings& g = zone.extendedSettings.geofencing;
    g.mode = static_cast<GeofencingZoneMode>(le_get32(ext));
    g.ext.mobSimple.nimbetAddress = ext[4];
    g.ext.mobSimple.radius_cm = le_get16(ext + 6);
  }
}

void putRecord(const LimitingZone& zone, uint8_t* r) {
  le_put32(r, ZONES_FILE_SIGNATURE);
  r[4] = zone.id;
  r[5] = zone.zoneOptions;
  // Negative heights survive the unsigned cast: -50 is stored as 0xFFCE, and the int16_t cast in
  // takeRecord restores it.
  le_put16(r + 6, static_cast<uint16_t>(zone.z1_cm));
  le_put16(r + 8, static_cast<uint16_t>(zone.z2_cm));
  le_put32(r + 12, static_cast<uint32_t>(zone.defaultSettings.extDistanceMm));
  le_put16(r + 16, zone.defaultSettings.alarmTimeout);
  // takeRecord skips this byte; zonesFileDecode reads it itself, to check the length before
  // takePoints runs.
  r[20] = zone.zonePolygon.getNumPoints();
  putExtended(zone, r + kExtendedOffset);
  const PolygonPoint* pts = zone.zonePolygon.getPoints();
  for (size_t i = 0; i < zone.zonePolygon.getNumPoints(); ++i) {
    uint8_t* p = r + ZONES_FILE_RECORD_SIZE + ZONES_FILE_POINT_SIZE * i;
    le_put16(p, static_cast<uint16_t>(pts[i].xCm));
    le_put16(p + 2, static_cast<uint16_t>(pts[i].yCm));
  }
}

LimitingZone takeRecord(const uint8_t* r) {
  LimitingZone zone(r[4]);
  zone.zoneOptions = r[5];
  zone.z1_cm = static_cast<int16_t>(le_get16(r + 6));
  zone.z2_cm = static_cast<int16_t>(le_get16(r + 8));
  zone.defaultSettings.extDistanceMm = static_cast<int32_t>(le_get32(r + 12));
  zone.defaultSettings.alarmTimeout = le_get16(r + 16);
  takeExtended(zone, r + kExtendedOffset);
  return zone;
}

void takePoints(LimitingZone& zone, const uint8_t* p, uint8_t n) {
  zone.zonePolygon.allocatePoints(n);
  for (uint8_t i = 0; i < n; ++i, p += ZONES_FILE_POINT_SIZE)
    zone.zonePolygon.setPoint(i, static_cast<int16_t>(le_get16(p)), static_cast<int16_t>(le_get16(p + 2)));
}

size_t recordSize(const LimitingZone& zone) {
  return ZONES_FILE_RECORD_SIZE + ZONES_FILE_POINT_SIZE * zone.zonePolygon.getNumPoints();
}

}  // namespace

std::vector<uint8_t> zonesFileEncode(const LimitingZones& zones) {
  size_t size = ZONES_FILE_HEADER_SIZE;
  for (uint8_t i = 0; i < zones.getNumZones(); ++i) size += recordSize(*zones.getZoneByIndex(i));
  std::vector<uint8_t> out(size, 0);
  le_put32(out.data(), ZONES_FILE_SIGNATURE);
  out[4] = zones.getNumZones();
  size_t at = ZONES_FILE_HEADER_SIZE;
  for (uint8_t i = 0; i < zones.getNumZones(); ++i) {
    const LimitingZone& zone = *zones.getZoneByIndex(i);
    putRecord(zone, out.data() + at);
    at += recordSize(zone);
  }
  return out;
}

ZonesFileDecoded zonesFileDecode(const uint8_t* data, size_t size) {
  ZonesFileDecoded d;
  if (!data || size < ZONES_FILE_HEADER_SIZE) return d;
  if (le_get32(data) != ZONES_FILE_SIGNATURE) {
    d.result = ZonesFileResult::badSignature;
    return d;
  }
  const uint8_t count = data[4];
  size_t at = ZONES_FILE_HEADER_SIZE;
  for (uint8_t i = 0; i < count; ++i) {
    // at never exceeds size, so the unsigned subtraction cannot wrap. The length is tested first,
    // which keeps the signature read inside the data.
    if (size - at < ZONES_FILE_RECORD_SIZE || le_get32(data + at) != ZONES_FILE_SIGNATURE) {
      d.result = ZonesFileResult::badRecord;
      return d;
    }
    const uint8_t n = data[at + 20];
    // Four points need 16 bytes after the record. The check above guarantees the 36 bytes
    // subtracted here.
    if (size - at - ZONES_FILE_RECORD_SIZE < ZONES_FILE_POINT_SIZE * n) {
      d.result = ZonesFileResult::shortPoints;
      return d;
    }
    LimitingZone zone = takeRecord(data + at);
    takePoints(zone, data + at + ZONES_FILE_RECORD_SIZE, n);
    d.zones.push_back(zone);
    at += ZONES_FILE_RECORD_SIZE + ZONES_FILE_POINT_SIZE * n;
  }
  // A count of 0 also ends here with no zones, and bytes after the last counted zone are ignored.
  d.result = ZonesFileResult::ok;
  return d;
}
