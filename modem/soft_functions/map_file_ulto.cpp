// "map.bin" written from this modem's map in the ulto map: its submaps frozen, its
// beacons as stationary beacons, and the live modem and mobile devices. The program
// restarts afterwards to load it.
#include <cstdio>

#include "map/ulto_map.h"
#include "router/ulto_network.h"
#include "router/router.h"
#include "soft_functions/map_file.h"
#include "soft_functions/map_file_records.h"

namespace {

bool rewritingFromUltoMap = false;  // a save from the ulto map runs

constexpr uint8_t kMaxRecords = 255;
const uint8_t kStationaryBeaconVersion[6] = {7, 40, 0, 42, 0, 0};

// The stored base point is the first starting beacon's position; the submap's base
// lies lower by that beacon's height in the plane.
Vector3int basePointOf(const UltoMapSubmapView& v) {
  Vector3int p = v.basePoint;
  for (uint8_t i = 0; i < v.beaconsNum && i < MAP_FILE_SUBMAP_MEMBERS; ++i) {
    if (v.beaconAddress[i] == v.startingBeacons[0]) p.z -= v.beaconHeightMm[i];
  }
  return p;
}

MapFileSubmap submapRecord(const UltoMapSubmapView& v) {
  MapFileSubmap r;
  r.id = v.id;
  r.controlWord = v.controlWord | 0x01;
  r.angle_cdeg = mapFileAngleToCdeg(v.angleXY);
  r.basePoint = basePointOf(v);
  std::copy(v.startingBeacons, v.startingBeacons + 4, r.firstBeacons);
  r.maxDeviceDistance = v.maxDistance_m;
  r.numPoints = v.serviceZoneNumPoints < MAP_FILE_POLYGON_POINTS ? v.serviceZoneNumPoints : MAP_FILE_POLYGON_POINTS;
  for (uint8_t i = 0; i < r.numPoints; ++i)
    r.points[i] = {static_cast<int16_t>(v.serviceZoneXmm[i] / 10), static_cast<int16_t>(v.serviceZoneYmm[i] / 10)};
  r.topHeightCm = v.serviceZoneThicknessCm;
  r.bottomHeightCm = 0;
  for (int i = 0; i < 4; ++i) r.quat[i] = v.q[i] / 10000.0f;
  r.defaultNimbetsHeightMm = v.defaultNimbetsHeight_mm;
  mapFileCopyHelperAndTemperature(v, r);
  for (uint8_t i = 0; i < v.beaconsNum && i < MAP_FILE_SUBMAP_MEMBERS; ++i)
    r.members[i] = {v.beaconAddress[i], static_cast<int16_t>(v.beaconHeightMm[i] / 10)};
  return r;
}

MapFileDevice beaconRecord(const UltoMapBeaconView& b) {
  MapFileDevice r;
  r.adr = b.address;
  std::copy(kStationaryBeaconVersion, kStationaryBeaconVersion + 6, r.version);
  r.pos = b.pos;
  r.defaultHeightMm = b.nimbetHeightMm;
  r.activityMode = amActiveVisible;
  r.flags = b.manuallyLocated ? MAP_FILE_DEV_POS_FIXED : 0;
  r.owlReplySlot = 1;
  return r;
}

MapFileContent contentFromUltoMap(uint8_t mapId) {
  MapFileContent c;
  const uint16_t nSubmaps = ulto_map_submaps_count(mapId);
  UltoMapSubmapView sv;
  for (uint16_t i = 0; i < nSubmaps && c.submaps.size() < kMaxRecords; ++i) {
    if (ulto_map_submap(mapId, i, &sv)) c.submaps.push_back(submapRecord(sv));
  }
  for (uint8_t i = 0; i < router.getDevicesCount(); ++i) {
    Device* dev = router.getDevice(i);
    if (dev && (i == 0 || dev->isMobile())) c.devices.push_back(mapFileDeviceRecord(*dev));
  }
  // The header holds one byte of device count: what does not fit is left out.
  const uint16_t nBeacons = ulto_map_beacons_count(mapId);
  UltoMapBeaconView bv;
  for (uint16_t i = 0; i < nBeacons && c.devices.size() < kMaxRecords; ++i) {
    if (ulto_map_beacon(mapId, i, &bv)) c.devices.push_back(beaconRecord(bv));
  }
  c.tail.mapFlags = router.getMap()->mapFlags;
  c.tail.ultoMapId = mapId;
  return c;
}

}  // namespace

bool cflash_save_ultomap_map() {
  if (mapIsInitializing() || rewritingFromUltoMap) return false;
  rewritingFromUltoMap = true;
  debugLoadSaveMap = true;
  const uint8_t mapId = get_map_id_in_ulto_map();
  std::printf("   Save map %d from ultomap:\r\n", mapId);
  const bool ok = mapFileWriteImage(contentFromUltoMap(mapId));
  rewritingFromUltoMap = false;
  if (!ok) std::fputs("Save map from ultomap error\r", stdout);
  return ok;
}
