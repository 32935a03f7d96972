/*
 * Copies the live map and device list into plain file records, encodes them and writes them
 * durably, and also erases the stored map. A save refreshes the checksum, takes a snapshot of the
 * router, writes the image and then syncs the ulto map. The flag rewritingMap and the loader's own
 * state keep saves from overlapping. Erasing empties the map, zones and distances files and clears
 * the matching data in memory.
 */
#include "soft_functions/map_file.h"

#include <cstdio>

#include "Device/mobile_device.h"
#include "map/limiting_zones.h"
#include "map/ulto_map.h"
#include "router/ulto_network.h"
#include "router/router.h"
#include "soft_functions/cflash.h"
#include "soft_functions/distances_file.h"
#include "soft_functions/durable_file.h"
#include "soft_functions/map_file_records.h"
#include "soft_functions/map_file_trace.h"
#include "soft_functions/zones_file.h"

bool debugLoadSaveMap = false;

namespace {

bool rewritingMap = false;  // a live-map save runs

MapFileSubmap submapRecord(Submap& s) {
  MapFileSubmap r;
  r.id = s.id;
  r.controlWord = s.getControllWord();
  r.angle_cdeg = mapFileAngleToCdeg(s.getAngleXY());
  r.basePoint = *s.getBasePoint();
  const tdevices_trilaterated& first = s.prevMapCase.first_trilat;
  const uint8_t firstBeacons[4] = {first.adr_base, first.adr_1, first.adr_2, first.adr_3};
  std::copy(firstBeacons, firstBeacons + 4, r.firstBeacons);
  r.maxDeviceDistance = s.maxDistanceM;
  const uint8_t n = s.serviceAreaPolygon.getNumPoints();
  // The record has a fixed number of point slots, so a larger polygon keeps its leading points and
  // numPoints gives the number stored.
  r.numPoints = n < MAP_FILE_POLYGON_POINTS ? n : MAP_FILE_POLYGON_POINTS;
  for (uint8_t i = 0; i < r.numPoints; ++i) r.points[i] = s.serviceAreaPolygon.getPoints()[i];
  r.topHeightCm = s.getServiceZoneTopHeightCm();
  r.bottomHeightCm = s.getServiceZoneBottomHeightCm();
  const Quaternion& q = s.plane.q;
  const float quat[4] = {q.w, q.x, q.y, q.z};
  std::copy(quat, quat + 4, r.quat);
  r.defaultNimbetsHeightMm = s.defaultNimbetsHeightMm;
  mapFileCopyHelperAndTemperature(s, r);
  r.calibratingBeaconsIndex = s.calibratingBeaconsIndex;
  for (uint8_t i = 0; i < MAP_FILE_SUBMAP_MEMBERS && i < s.getDevicesCount(); ++i) {
    const SubmapDevice* m = s.getSubmapDevice(i);
    // Member heights go from millimetres to whole centimetres, and integer division drops the
    // rest: 2345 mm is stored as 234 cm.
    r.members[i] = {m->address, static_cast<int16_t>(m->posMm.z / 10)};
  }
  return r;
}

uint8_t recordFlags(const Device& d) {
  // The mask keeps only the telemetry bits of the answer flags, so the two position bits set below
  // come from the device flags alone.
  uint8_t f = d.beaconShortTelemetry.timeResetAnswerFlags & MAP_FILE_DEV_TELEMETRY_MASK;
  if (d.getDeviceFlag(DEV_FLAG_POS_FIXED)) f |= MAP_FILE_DEV_POS_FIXED;
  if (d.getDeviceFlag(DEV_FLAG_MANUALLY_LOCATED)) f |= MAP_FILE_DEV_MANUALLY_LOCATED;
  return f;
}

void addNoServiceBlock(Device& d, MapFileDevice& r) {
  const MobileDevice* m = d.isMobile() ? asMobileDevice(&d) : nullptr;
  const uint8_t words = d.getNoServiceSubmapsSize();
  // Devices that are not mobile, or that have no words, get no block; hasNoService is then left
  // unset and the encoder clears the announcing bit.
  if (!m || words == 0) return;
  r.hasNoService = true;
  r.noServiceWords = words < MAP_FILE_NO_SERVICE_WORDS ? words : MAP_FILE_NO_SERVICE_WORDS;
  // A mobile device without an allocated array still gets a block of the announced length, filled
  // with zeros.
  for (uint8_t i = 0; i < r.noServiceWords; ++i) r.noService[i] = m->noServiceSubmaps ? m->noServiceSubmaps[i] : 0;
}

}  // namespace

MapFileDevice mapFileDeviceRecord(Device& d) {
  MapFileDevice r;
  r.adr = d.address;
  const DeviceVersion& v = d.version;
  const uint8_t version[6] = {v.major_version, v.minor_version, v.minor2_version, v.device_type, v.options, v.usecase};
  std::copy(version, version + 6, r.version);
  r.pos = d.map_data.posGlobal.posMm;
  r.defaultHeightMm = d.defaultHeightMm;
  r.activityMode = d.activity_mode;
  r.flags = recordFlags(d);
  r.owlReplySlot = d.owlReplySlot;
  addNoServiceBlock(d, r);
  return r;
}

bool mapFileWriteImage(const MapFileContent& c) {
  if (debugLoadSaveMap) mapFileTrace(c, MapFileTraceMode::saving);
  const std::vector<uint8_t> image = mapFileEncode(c);
  const bool ok = durable_file_write(MAP_FILE_NAME, image.data(), image.size());
  if (debugLoadSaveMap) std::fputs(ok ? "   Save OK \r" : "   Save error \r", stdout);
  return ok;
}

namespace {

// A size of 0 means the null pointer is never read: the writer creates an empty temporary file and
// renames it over the target. The map decoder treats zero bytes as a case apart from a bad header.
bool writeEmpty(const char* name) { return durable_file_write(name, nullptr, 0); }

}  // namespace

MapFileContent mapFileContentFromRouter() {
  MapFileContent c;
  Map* map = router.getMap();
  c.mapChecksum = map->mapChecksum;
  c.stationaryBeacons4TrackingCount = map->mapStationaryBeacons4TrackingCount;
  for (uint8_t i = 0; i < map->getSubmapCount(); ++i) c.submaps.push_back(submapRecord(*map->getSubmap(i)));
  for (uint8_t i = 0; i < router.getDevicesCount(); ++i) c.devices.push_back(mapFileDeviceRecord(*router.getDevice(i)));
  c.tail.mapFlags = map->mapFlags;
  c.tail.ultoMapId = get_map_id_in_ulto_map();
  return c;
}

bool cflash_save_map() {
  if (mapIsInitializing() || rewritingMap) return false;
  rewritingMap = true;
  // Must come before the snapshot, which copies the map's checksum field into the file header.
  router.recalcMapChecksum();
  std::fputs("   Save map:\r", stdout);
  const MapFileContent c = mapFileContentFromRouter();
  mapFilePrintCounts(c.devices.size(), c.submaps.size());
  const bool ok = mapFileWriteImage(c);
  // Cleared before the result is checked, so a failed write does not block later saves.
  rewritingMap = false;
  if (!ok) {
    std::fputs("Save map error\r", stdout);
    return false;
  }
  // Reached only after the file was written, so a failed save leaves the ulto map unsynced.
  ultoMapSync();
  return true;
}

bool cflash_save_map_if_frozen() { return router.isWholeMapFrozen() && cflash_save_map(); }

bool cflash_save_saveable_erase_map(bool keepDevices) {
  cflash_save_saveable();
  // The file is emptied before memory is touched: if this write fails, the live map, devices and
  // zones stay as they are. A failure in one of the later writes returns false with memory already
  // cleared.
  if (!writeEmpty(MAP_FILE_NAME)) return false;
  Map* map = router.getMap();
  map->deleteAllSubmapsExcept0();
  if (Submap* first = map->getSubmap(0)) first->removeAllDevices(true);
  if (!keepDevices) router.removeAllDevices();
  // The zones go with the map: a pending save would write them back after the erase.
  limitingZones.deleteAllZones();
  limitingZones.saveTimeSec = 0.0;
  if (!writeEmpty(ZONES_FILE_NAME)) return false;
  return writeEmpty(DISTANCES_FILE_NAME);
}
