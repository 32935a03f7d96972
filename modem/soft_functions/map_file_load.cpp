// Loading "map.bin" into the live map: each record goes through the same calls that
// built the map in the first place, in the order the rest of the program expects them
// (members before device positions, positions before the ranges they give, the mobile
// record replacing the plain one before its no-service bitmap is restored).
#include <cmath>
#include <cstdio>

#include "Device/mobile_device.h"
#include "map/ulto_map.h"
#include "router/ulto_network.h"
#include "router/router.h"
#include "sleep/sleep_net.h"
#include "soft_functions/map_file.h"
#include "soft_functions/map_file_trace.h"
#include "soft_functions/whole_file.h"

namespace {

bool mapInitializing = false;

constexpr uint32_t kUnfreezeAfterLoadMs = 2000;
constexpr uint8_t kWakeTime = 2;  // x 1.25 s
constexpr uint8_t kWakeRepeats = 8;
constexpr uint8_t kWakeDelaySec = 3;

bool finite(const float* q) {
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(q[i])) return false;
  return true;
}

void loadFrame(Submap& s, const MapFileSubmap& r) {
  s.mapUnstableTimeoutSec = 0.0;
  s.setStable(true);
  s.setBasePointWithoutMove(r.basePoint);
  s.setAngleXYWithoutMove(r.angle_cdeg / 100.0f);
  s.mirrored = (r.controlWord & SM_CW_MIRRORED) != 0;
  s.setControllWord(r.controlWord, 0);
  s.prevMapCase.first_trilat = {r.firstBeacons[0], r.firstBeacons[1], r.firstBeacons[2], r.firstBeacons[3]};
  s.setMaxDistance(r.maxDeviceDistance);
}

void loadSettings(Submap& s, const MapFileSubmap& r) {
  s.serviceAreaPolygon.allocatePoints(r.numPoints, r.points);
  s.setServiceZoneTopHeightCm(r.topHeightCm);
  s.setServiceZoneBottomHeightCm(r.bottomHeightCm);
  s.defaultNimbetsHeightMm = r.defaultNimbetsHeightMm;
  s.helperBeaconAddress = r.helperBeaconAddress;
  s.maxHelperDistanceDeviation_cm = r.maxHelperDistanceDeviation_cm;
  s.controlWord2 = r.controlWord2;
  for (uint8_t& id : s.nearbySubmaps) id = 255;
  s.measureTemperatureIntervalMin = r.measureTemperatureIntervalMin;
  s.useTemperatureSubmap = r.useTemperatureSubmap;
  s.calibratingBeaconsIndex = r.calibratingBeaconsIndex;
  // A damaged orientation would spoil every position computed in the plane.
  if (finite(r.quat)) s.plane.q = Quaternion(r.quat[0], r.quat[1], r.quat[2], r.quat[3]);
}

void loadMembers(Submap& s, const MapFileSubmap& r) {
  for (const MapFileMember& m : r.members) {
    if (m.address == 0 || m.address == 255 || !router.findOrAddDevice(m.address)) continue;
    if (!s.addDevice(m.address, true)) continue;
    if (SubmapDevice* sdev = s.findSubmapDevice(m.address)) sdev->posMm.z = m.heightCm * 10;
  }
  s.checkBeaconsNumMode();
}

void loadSubmap(const MapFileSubmap& r) {
  Map* map = router.getMap();
  Submap* s = map->findSubmapByID(map->addSubmap(r.id));
  if (!s) return;
  loadFrame(*s, r);
  loadSettings(*s, r);
  loadMembers(*s, r);
}

void loadState(Device& dev, const MapFileDevice& r) {
  dev.map_data.posGlobal.posMm = r.pos;
  dev.map_data.map_flags = 1;
  DeviceVersion& v = dev.version;
  v.major_version = r.version[0];
  v.minor_version = r.version[1];
  v.minor2_version = r.version[2];
  v.device_type = r.version[3];
  v.options = r.version[4];
  v.usecase = r.version[5];
  if (dev.isNimbet())
    dev.setNoPosition();
  else
    dev.map_data.posGlobal.mapPosState = ultrasound;
  router.setDeviceMobileUseful(r.adr, true);
  // A device lost when the map was saved is looked for again as a visible one.
  dev.activity_mode = r.activityMode == amSleeping ? amSleeping : amActiveVisible;
  set_device_enabled_flag(r.adr);
  dev.beaconShortTelemetry.timeResetAnswerFlags = r.flags & MAP_FILE_DEV_TELEMETRY_MASK;
  if (r.flags & MAP_FILE_DEV_POS_FIXED) dev.setDeviceFlag(DEV_FLAG_POS_FIXED, true);
  if (r.flags & MAP_FILE_DEV_MANUALLY_LOCATED) dev.setDeviceFlag(DEV_FLAG_MANUALLY_LOCATED, true);
  dev.owlReplySlot = r.owlReplySlot;
}

// The member's plane-local position follows the stored global one; its height in the
// plane is the one the submap record stored.
void loadInSubmaps(Device& dev) {
  Map* map = router.getMap();
  for (uint8_t id : dev.deviceSubmaps) {
    Submap* s = map->findSubmapByID(id);
    if (!s) continue;
    if (SubmapDevice* sdev = s->findSubmapDevice(dev.address)) {
      const int32_t z = sdev->posMm.z;
      if (SubmapDevice* updated = s->updateDeviceLocalPos(dev.address)) updated->posMm.z = z;
    }
    s->calcRangesByPositions(&dev, true);
  }
}

void loadNoService(MobileDevice& m, const MapFileDevice& r) {
  m.setNoServiceSubmapsSize(r.noServiceWords);
  m.noServiceSubmaps.reset();
  if (r.noServiceWords == 0) return;
  m.noServiceSubmaps.reset(new uint32_t[r.noServiceWords]);
  for (uint8_t i = 0; i < r.noServiceWords; ++i) m.noServiceSubmaps[i] = r.noService[i];
}

void loadDevice(const MapFileDevice& r) {
  // The modem's own record is written for the host's tools but never loaded.
  if (r.fileIndex == 0 || deviceIsModem(r.version[3])) return;
  Device* dev = router.findOrAddDevice(r.adr);
  if (!dev) return;
  loadState(*dev, r);
  loadInSubmaps(*dev);
  if (!dev->isRealMobile()) return;
  MobileDevice* mobile = asMobileDevice(dev);
  if (!mobile) mobile = mobileDeviceReplace(dev);
  if (!mobile) return;
  mobile->defaultHeightMm = r.defaultHeightMm;
  if (r.hasNoService) loadNoService(*mobile, r);
}

void loadTail(const MapFileDecoded& d) {
  if (!d.hasTail) return;
  router.getMap()->mapFlags = d.content.tail.mapFlags;
  set_map_id_in_ulto_map(d.content.tail.ultoMapId, false);
}

void apply(const MapFileDecoded& d) {
  Map* map = router.getMap();
  map->mapChecksum = d.content.mapChecksum;
  map->mapStationaryBeacons4TrackingCount = d.content.stationaryBeacons4TrackingCount;
  std::fputs("   Loading map: \r", stdout);
  mapFilePrintCounts(d.headerDevices, d.headerSubmaps);
  if (debugLoadSaveMap) mapFileTrace(d.content, MapFileTraceMode::loading);
  map->deleteAllSubmaps();
  for (const MapFileSubmap& s : d.content.submaps) loadSubmap(s);
  router.freeUnusefuleRanges();
  for (const MapFileDevice& r : d.content.devices) loadDevice(r);
  loadTail(d);
  router.unfreezeForTimeMs(kUnfreezeAfterLoadMs);
  wakeup_group_devices_existing(kWakeTime, kWakeRepeats, true);
  wakeup_delay_sec(kWakeDelaySec);
}

bool loadMapFile() {
  std::vector<uint8_t> bytes;
  if (!whole_file_read(MAP_FILE_NAME, bytes, MAP_FILE_MAX_SIZE)) return false;
  const MapFileDecoded d = mapFileDecode(bytes.data(), bytes.size());
  if (d.result == MapFileResult::empty) return false;
  if (d.result != MapFileResult::ok) {
    // The file was written by us and is damaged: keep the map as it is rather than
    // half of the stored one.
    std::fputs("Load map error\r", stdout);
    return false;
  }
  apply(d);
  return true;
}

}  // namespace

bool mapIsInitializing() { return mapInitializing; }

bool cflash_init_map() {
  mapInitializing = true;
  const bool loaded = loadMapFile();
  mapInitializing = false;
  return loaded;
}
