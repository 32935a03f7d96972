// The map and position senders: a mobile's coordinates, the beacons pack, the owl
// positions, submap settings, ulto-map chunks and reply schedules. Each gathers its
// inputs from the router, the map and the device records, builds the frame with the
// pure builders of mb_master_frames.h and hands it over.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Device/device_requests.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "map/submap.h"
#include "map/ulto_map.h"
#include "protocols/mb_master.h"
#include "router/beacon_pairs.h"
#include "router/router.h"
#include "router/router_schedule_ia.h"
#include "router/router_output.h"
#include "router/us_cycle.h"
#include "soft_functions/cflash.h"

namespace {

constexpr uint8_t kRangeEntries = 4;
constexpr uint8_t kSubmapPairs = 4;
constexpr uint8_t kServicePoints = 8;
constexpr float kQuaternionScale = 10000.0f;
constexpr uint8_t kMobileCase = 1;  // schedule kind byte of a mobile beacon

uint8_t minSignalQuality() { return saveable_data_cflash.router_saveable.minUsSignalQuality; }

// The first useful ranges of the mobile, in list order.
void fillRanges(Device* mobile, MbCoordinates* c) {
  for (uint16_t i = 1; i < router.getDevicesCount() && c->rangeCount < kRangeEntries; ++i) {
    Device* other = router.getDevice(static_cast<uint8_t>(i));
    if (!router.deviceMobileUseful(other->address)) continue;
    c->ranges[c->rangeCount].address = other->address;
    c->ranges[c->rangeCount].mm = mobile->get3dRange(other, 0);
    c->rangeCount++;
  }
}

MbCoordinates coordinatesOf(Device* mobile) {
  MbCoordinates c;
  c.address = mobile->address;
  c.highResolution = router.isHighResolutionMode();
  mobile->copyXYZDataToBuffer(c.position);
  fillRanges(mobile, &c);
  c.rangesRead = get_router_num_ranges_was_read();
  c.zoneAlarm = mobile->getDeviceFlag(DEV_FLAG_ZONE_ALARM);
  const RequestMonitor& m = router.requestMonitor;
  if (m.waitingConfirm(mobile->address)) {
    c.waitsReadConfirm = m.requestMode == rqmRead;
    c.waitsOtherConfirm = m.requestMode != rqmRead;
  }
  if (const BeaconsCombination* pair = beaconsCombinations.findCombination(mobile->address))
    c.pairAngle = static_cast<int16_t>(pair->getCalculatedAngle());
  c.trust = mobile->map_data.posGlobal.trustPercents;
  c.zoneIndex = mobile->geofencingZoneIndex;
  c.notGoodForStreaming = !mobile->goodQuality4Streaming(minSignalQuality());
  c.minQualitySet = minSignalQuality() != 0;
  return c;
}

// The flags of one submap the device belongs to, as a mobile beacon reads them.
uint8_t submapPairFlags(const Submap* sm, uint8_t address) {
  uint8_t flags = 0;
  if (sm->controlWord & SM_CW_BEACONS_DOWN) flags |= 0x08;
  if (sm->mirrored) flags |= 0x10;
  if (sm->prevMapCase.first_trilat.adr_base == address) flags |= 0x20;
  return flags;
}

void fillSubmapPairs(uint8_t address, MbOwlPosition* p) {
  const Map* map = router.getMap();
  for (uint8_t i = 0; i < map->getSubmapCount() && p->submapCount < kSubmapPairs; ++i) {
    const Submap* sm = map->getSubmap(i);
    if (!sm || !sm->findDevice(address)) continue;
    p->submaps[p->submapCount++] = {sm->id, submapPairFlags(sm, address)};
  }
}

MbOwlPosition owlPositionOf(uint8_t destination, const Device* dev) {
  MbOwlPosition p;
  p.destination = destination;
  p.address = dev->address;
  p.mobile = dev->isNimbet();
  p.allFrozen = router.isWholeMapFrozen();
  const PointInt& pos = dev->map_data.posGlobal.posMm;
  p.x = pos.x;
  p.y = pos.y;
  p.z = p.mobile ? dev->defaultHeightMm : pos.z;
  if (!p.mobile) {
    p.ultrasound[0] = static_cast<uint8_t>(dev->ultrasoundTxFreq >> 8);
    p.ultrasound[1] = dev->ultrasoundTxJitterAndPattern;
    p.ultrasound[2] = dev->ultrasoundTxPeriods;
    p.ultrasound[3] = dev->ultrasoundTDMAMode;
  }
  fillSubmapPairs(dev->address, &p);
  return p;
}

int16_t scaled(float v) {
  const float s = std::max(-32768.0f, std::min(32767.0f, v * kQuaternionScale));
  return static_cast<int16_t>(s);
}

// The plane angle (degrees) in hundredths of a degree, 0..35999.
uint16_t angleX100(float deg) {
  if (!std::isfinite(deg)) deg = 0.0f;
  deg = std::fmod(deg, 360.0f);
  if (deg < 0) deg += 360.0f;
  return static_cast<uint16_t>(std::min(35999.0f, deg * 100.0f));
}

MbSubmapSettings submapSettingsOf(uint8_t destination, const Submap* sm) {
  MbSubmapSettings s;
  s.destination = destination;
  s.id = sm->id;
  s.topHeightCm = sm->getServiceZoneTopHeightCm();
  s.angleX100 = angleX100(sm->getAngleXY());
  const Quaternion& q = sm->plane.q;
  s.quat[0] = scaled(q.w);
  s.quat[1] = scaled(q.x);
  s.quat[2] = scaled(q.y);
  s.quat[3] = scaled(q.z);
  s.pointCount = std::min<uint8_t>(sm->serviceAreaPolygon.getNumPoints(), kServicePoints);
  for (uint8_t k = 0; k < s.pointCount; ++k)
    s.points[k] = {sm->serviceAreaPolygon.getPoints()[k].xCm, sm->serviceAreaPolygon.getPoints()[k].yCm};
  s.temperatureMinus23 = saveable_data_cflash.router_saveable.temperature_air_minus23;
  s.helperAddress = sm->helperBeaconAddress;
  s.maxHelperDeviationCm = sm->maxHelperDistanceDeviation_cm;
  s.bottomHeightCm = sm->getServiceZoneBottomHeightCm();
  return s;
}

bool sendPosition(bool built) { return mb_master_send_built(built, MB_PROCESSING_NOT_REGISTER); }

// Sent without awaiting a register: the answer dispatch reads it by its function code.
bool sendKeepingProcessing(bool built) { return built && mb_master_start_sending(); }

}  // namespace

bool mb_master_send_new_coordinates(Device* mobile) {
  if (!mobile) return false;
  if (!mobile->isDSP() && !mobile->goodQuality4Streaming(minSignalQuality())) return true;
  return sendPosition(mb_master_build_coordinates(&mb_master_buffer(), coordinatesOf(mobile)));
}

bool mb_master_send_beacons_coordinates_pack_nia(uint8_t first) {
  std::vector<MbListedDevice> devices = mb_master_listed_devices();
  size_t next = 0;
  const size_t at = mb_master_beacons_pack_pick(devices.data(), devices.size(), first, &next);
  MbBeaconItem item{};
  if (at) {
    const Device* dev = router.getDevice(static_cast<uint8_t>(at));
    item = {dev->address, dev->map_data.posGlobal.posMm.x, dev->map_data.posGlobal.posMm.y,
            dev->map_data.posGlobal.posMm.z};
  }
  // The next index is stored for the following coordinates broadcast; 0 ends the round.
  const bool last = next == 0;
  router_output_beacons_coord_send_prepare_next_nia(static_cast<uint8_t>(last ? 255 : next - 1), last);
  return sendPosition(mb_master_build_beacons_pack(&mb_master_buffer(), at ? &item : nullptr, last));
}

bool mb_master_send_owl_pos_command(uint8_t destination, Device* dev) {
  if (!dev || !(dev->isBeacon() || dev->isNimbet())) return false;
  mb_master_set_pos_command_for_nimbet(dev->isNimbet());
  router.setMapUploading(destination);
  if (!sendPosition(mb_master_build_owl_position(&mb_master_buffer(), owlPositionOf(destination, dev)))) return false;
  if (destination == 0) {
    planInvNimbetsOwlPosReplies(dev);
    return true;
  }
  recordOwlPosCommand(destination, dev->isNimbet());
  if (router.nimbetMapUploading == 0) {
    if (Device* to = router.findDevice(destination)) to->setDeviceFlag(DEV_FLAG_MAP_UPLOAD_ENDED, false);
  }
  return true;
}

bool mb_master_send_submap_settings(uint8_t destination, const Submap* sm) {
  if (!sm) return false;
  router.setMapUploading(destination);
  if (!sendKeepingProcessing(mb_master_build_submap_settings(&mb_master_buffer(), submapSettingsOf(destination, sm))))
    return false;
  if (destination == 0) planInvNimbetsSubmapSettingsReplies(sm->id);
  return true;
}

bool mb_master_send_ultomap(uint8_t destination) {
  Device* dev = router.findDevice(destination);
  if (!dev || !ultoMap.ultoMapBuffer) return false;
  MbMasterFrame& f = mb_master_buffer();
  if (!mb_master_build_ultomap_chunk(&f, destination, ultoMap.ultoMapBuffer, ultoMap.ultoMapBufferSize,
                                     dev->ultoMapTxOffset))
    return false;
  std::printf("Send ultomap: ofs=%d/%d  packet=%d   retry=%d\r\n", static_cast<int>(dev->ultoMapTxOffset),
              static_cast<int>(ultoMap.ultoMapBufferSize), f.bytes[3] & 0x7F, dev->ultoMapTxRepeat);
  return sendKeepingProcessing(true);
}

bool mb_master_send_scheduler_command(uint8_t address) {
  if (!isInverseSystem()) return true;
  Device* dev = router.findDevice(address);
  if (!dev || !(dev->isBeacon() || dev->isNimbet())) return false;
  uint8_t schedule[MB_FRAME_SIZE] = {};
  const uint8_t size = fillScheduleRequest(dev, dev->isNimbet() ? kMobileCase : 0, schedule);
  if (size == 0) return false;  // nothing planned for this device yet
  return sendKeepingProcessing(
      mb_master_build_schedule(&mb_master_buffer(), address, dev->isNimbet(), schedule, size));
}
