// What the answers of an inverse cycle move: the mobiles' reported positions and the
// ranges they heard, the listening beacon's ranges for map building, the position
// answers of mobiles with their own position source, the counters, and the timing
// diagnostics record.
#include <cmath>
#include <cstring>

#include "Device/mobile_device.h"
#include "main/localtime.h"
#include "map/map.h"
#include "map/submap.h"
#include "protocols/pi2mboard.h"
#include "protocols/stream_frames.h"
#include "protocols/stream_udp.h"
#include "router/beacon_pairs.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_ia_state.h"
#include "router/router_schedule_ia.h"
#include "router/router_nia_state.h"
#include "router/us_cycle.h"
#include "soft_functions/cflash.h"
#include "utils/gen_utils.h"

namespace {

// Turns one received answer frame of an inverse cycle into changes on the device records and the
// map. time_reset_process_nimbet_answer_ia first checks the size, then sends a beacon's frame to
// map building when that beacon is the current listener, and a mobile's frame to
// processMobileAnswer. There the ranges are stored first, and they decide whether an unfrozen
// submap is rebuilt or the reported position is taken. Every range read for a known device also
// moves the cycle counters in the shared state ia. The timing record and the reset of that state
// close the code.
constexpr uint8_t kProcessed = 0, kRefused = 3;
constexpr uint8_t kFlagShort = 0x04, kFlagZoneAlarm = 0x08, kFlagHardHandover = 0x10;
// Six entries of three bytes starting at byte 23 end at byte 40, so the next field starts at 41.
// With the two CRC bytes that gives the minimum size of 43.
constexpr uint8_t kPosAt = 11, kRangesAt = 23, kRangeEntries = 6, kRangeEntrySize = 3;
constexpr uint8_t kStampAt = 41, kQualityAt = 45, kAngleAt = 46, kZoneAt = 48, kSpeedCodeAt = 49, kSpeedsAt = 50;
// These overlap the stamp, quality and angle bytes of the long answer, so the short flag must be
// tested before anything from byte 41 on is read.
constexpr uint8_t kCase0SubmapAt = 41, kCase1SubmapAt = 42, kCase1PosAt = 43;
constexpr uint8_t kSpeedFollows = 1;
// Received sizes (the two CRC bytes counted) that hold each field.
constexpr uint16_t kMinSize = 43, kStampQualitySize = 48, kAngleSize = 50, kZoneSize = 51, kSpeedCodeSize = 52,
                   kSpeedsSize = 58, kShortCasesSize = 57;
constexpr uint8_t kDefaultQuality = 100, kNoPositionTrust = 128, kNoPositionBit = 0x80;
constexpr uint16_t kAngleInvertBit = 0x1000, kAngle12Bits = 0x0FFF;
constexpr double kExternalUpdateHoldSec = 5.0;
constexpr uint8_t kSpotOn = 0x80, kSpotJumpCheck = 0x40;
// An entry's first byte holds the filter id plus one. Zero marks an unused entry, and 255 says
// that the entry's own position is the filter id.
constexpr uint8_t kBuildFreqEmpty = 0, kBuildFreqByIndex = 255;
constexpr uint8_t kPosXAt = 4, kPosYAt = 8, kPosZAt = 12;

int32_t i32(const uint8_t* b) { return static_cast<int32_t>(le_get32(b)); }
Vector3int pos3(const uint8_t* b) { return Vector3int(i32(b), i32(b + 4), i32(b + 8)); }

bool manualMeasurement() { return router.measurementDistancesContext.mode == mdmManual; }

// The beacons a mobile answer reported a range for.
struct AnsweredBeacons {
  uint8_t address[kRangeEntries] = {};
  uint8_t count = 0;
  bool contains(uint8_t a) const {
    for (uint8_t i = 0; i < count; ++i)
      if (address[i] == a) return true;
    return false;
  }
};

// When the new range is locked out or refused, the range already kept for that pair is passed to
// the router again, so the router's last range matches what the container holds. With nothing
// stored yet, the router is left alone.
void storeRange(Device* owner, uint8_t other, uint32_t range, bool locked) {
  if (!locked && owner->addRangeIfNotFrozen(other, range)) {
    router.setLastUsRange(other, owner->address, range, owner->isMobile());
  } else if (const RangeTuple* t = owner->rangesContainer.find(other)) {
    router.setLastUsRange(other, owner->address, t->range3d, owner->isMobile());
  }
}

// Address 0 ends the list; an address the modem does not know is passed over.
AnsweredBeacons readRanges(Device* mobile, const uint8_t* f) {
  AnsweredBeacons a;
  for (uint8_t e = 0; e < kRangeEntries; ++e) {
    const uint8_t* p = f + kRangesAt + e * kRangeEntrySize;
    if (p[0] == 0) break;
    Device* beacon = router.findDevice(p[0]);
    if (!beacon) continue;
    const uint16_t range = le_get16(p + 1);
    // A zero range still counts as an entry read, but not as a good range. It is stored and its
    // address is listed as heard like the others.
    router_range_read_successful_ia(beacon, range != 0);
    storeRange(mobile, p[0], range, false);
    a.address[a.count++] = p[0];
  }
  return a;
}

// An unfrozen submap whose members were all heard is rebuilt from the mobile's ranges
// in place of taking its reported position.
bool updateUnfrozenSubmap(Device* mobile, const AnsweredBeacons& heard) {
  Map* map = router.getMap();
  for (uint8_t i = 0; i < map->getSubmapCount(); ++i) {
    const Submap* sm = map->getSubmap(i);
    // An empty submap has to be skipped here: with no members to test, the check below would
    // succeed and the map would be updated for nothing.
    if (!sm || sm->isFrozen() || sm->getDevicesCount() == 0) continue;
    bool all = true;
    for (uint8_t m = 0; m < sm->getDevicesCount() && all; ++m) all = heard.contains(sm->getDeviceAddress(m));
    if (!all) continue;
    const uint8_t id = sm->id;
    map->update(mobile, &id, 1, MeasuredDistances);
    // The first submap that matches ends the search, so one answer rebuilds at most one submap.
    return true;
  }
  return false;
}

// Case 0 gets the mobile's global position as it stands at the call, and case 1 gets the second
// position carried in the frame. The result therefore depends on whether the answer's own position
// has been taken yet. Only a frame of at least 57 bytes holds the last coordinate.
void processSubmapsPositions(MobileDevice* mobile, const uint8_t* f) {
  Map* map = router.getMap();
  const Vector3int own = mobile->map_data.posGlobal.posMm;
  const Vector3int other = pos3(f + kCase1PosAt);
  map->setNimbetSubmapCase(0, 0, mobile->address, &own, f[kCase0SubmapAt]);
  map->setNimbetSubmapCase(0, 1, mobile->address, &other, f[kCase1SubmapAt]);
  mobile->map_data.usb_transmit_needed = true;
}

// A pair of type 1 takes its heading from the member with the higher address.
void takePairAngle(const Device* dev, const uint8_t* f) {
  BeaconsPair* pair = beaconsCombinations.findPair(dev->address);
  if (!pair || pair->combTypeId != COMB_TYPE_PAIR) return;
  const uint8_t partner = pair->partnerOf(dev->address);
  if (partner > dev->address) return;
  // The XOR flips bit 12 and keeps the other bits: 0x0384 is stored as 0x1384.
  pair->angleFromBeacon = static_cast<uint16_t>(le_get16(f + kAngleAt) ^ kAngleInvertBit);
}

void takeZoneAndSpeed(MobileDevice* mobile, const uint8_t* f, uint16_t size) {
  if (size >= kZoneSize) mobile->geofencingZoneIndex = f[kZoneAt];
  // Cleared before the size tests, so an answer without speeds does not leave the previous speeds
  // marked as current for the UDP position.
  mobile->speedReceived = false;
  if (size >= kSpeedCodeSize && f[kSpeedCodeAt] == kSpeedFollows && size >= kSpeedsSize) {
    mobile->speedX_mms = le_get16s(f + kSpeedsAt);
    mobile->speedY_mms = le_get16s(f + kSpeedsAt + 2);
    mobile->speedZ_mms = le_get16s(f + kSpeedsAt + 4);
    mobile->speedReceived = true;
  }
}

// With automatic upload on, the device's flag is dropped only once the upload has really started;
// otherwise it stays set and a later answer tries again. A frozen map leaves everything as it is.
void afterSubmapChanged(Device* dev) {
  if (router.isMapFrozenState() || !dev->getDeviceFlag(DEV_FLAG_SUBMAP_CHANGED)) return;
  if (!router.autoUploadNimbetsMapEnabled()) {
    router.markNimbetsSubmapChanged(false);
    router.setSendTimeResetTimingsTime(0);
  } else if (dev->startIndividualUploadMapIfNeeded()) {
    dev->setDeviceFlag(DEV_FLAG_SUBMAP_CHANGED, false);
  }
}

void sendUdpPosition(const Device* dev, const MobileDevice* mobile, uint16_t angle) {
  if (!streamLocationsEnabled()) return;
  const tmap_position& p = dev->map_data.posGlobal;
  UDP_PositionValue v;
  v.address = dev->address;
  v.timestamp = getWorkTimeStampMs();
  v.x = p.posMm.x;
  v.y = p.posMm.y;
  v.z = p.posMm.z;
  // Trust is stored as 128 when the mobile reports no position, so this one bit is enough to tell
  // that case from a quality percentage.
  v.noPosition = p.trustPercents & kNoPositionBit;
  v.zoneAlarm = dev->getDeviceFlag(DEV_FLAG_ZONE_ALARM);
  // Only the low 12 bits go out; the bit that takePairAngle flips is not part of the angle sent.
  v.angle = angle & kAngle12Bits;
  if (mobile && mobile->speedReceived) {
    v.velocityValid = true;
    v.vx = mobile->speedX_mms;
    v.vy = mobile->speedY_mms;
    v.vz = mobile->speedZ_mms;
  }
  stream_udp_position(&v);
}

// A time of zero means that no external update has come. For five seconds after one, the answer's
// position is still stored but does not raise the request to send it to the host.
bool heldByExternalUpdate(const MobileDevice* mobile) {
  return mobile->externalUpdateTimeSec > 0.0 &&
         getCurrentTimeSec() - mobile->externalUpdateTimeSec < kExternalUpdateHoldSec;
}

void processMobileAnswer(Device* dev, const uint8_t* f, uint8_t flags, uint16_t size) {
  // Null for a beacon that acts as a mobile in manual measurement. Its ranges are still read
  // below, while each step that needs a mobile's own fields is skipped.
  MobileDevice* mobile = dev->isNimbet() ? asMobileDevice(dev) : nullptr;
  const bool isShort = flags & kFlagShort;
  const bool notToHost = mobile && !isShort && heldByExternalUpdate(mobile);
  dev->setWaitingTRAnswer(false);
  uint8_t quality = kDefaultQuality;
  Map* map = router.getMap();
  // This path leaves before the ranges are read: the position is taken with the default quality of
  // 100 and the time stamp already held by the mobile.
  if (mobile && dev->isImuSensor()) {
    updateNimbetPosFromBuffer(mobile, f, quality, false, notToHost);
    map->afterPosUpdated(mobile);
    return;
  }
  // At this point case 0 carries the position from before this answer. The call is repeated below
  // once the new position has been taken; if a submap is rebuilt instead, this is the only call.
  if (isShort && mobile) processSubmapsPositions(mobile, f);
  dev->setDeviceFlag(DEV_FLAG_ZONE_ALARM, flags & kFlagZoneAlarm);
  const AnsweredBeacons heard = readRanges(dev, f);
  // False when the ranges went into rebuilding a submap, and then the reported position, zone and
  // speeds are not taken. A fully frozen map skips the search.
  const bool used = map->isAllFrozen() || !updateUnfrozenSubmap(dev, heard);
  uint16_t angle = 0;
  if (!isShort) {
    // Must precede updateNimbetPosFromBuffer, which copies this stamp into the buffered position.
    if (mobile) mobile->posTimeStamp = le_get32(f + kStampAt);
    quality = f[kQualityAt];
    if (size >= kAngleSize) {
      angle = le_get16(f + kAngleAt);
      takePairAngle(dev, f);
    }
    // The short answer carries submap cases where these fields would be.
    if (used && mobile) takeZoneAndSpeed(mobile, f, size);
  }
  if (used && mobile) {
    updateNimbetPosFromBuffer(mobile, f, quality, flags & kFlagHardHandover, notToHost);
    map->filterMobilePos(mobile, 0);
    if (isShort) processSubmapsPositions(mobile, f);
  }
  if (used) afterSubmapChanged(dev);
  // Sent even when the reported position was not used; the datagram then carries the global
  // position as the map update left it.
  sendUdpPosition(dev, mobile, angle);
  if (mobile) mobile->filterByPair(0);
  // In manual measurement updateNimbetPosFromBuffer takes no position, so the ranges are what the
  // answer delivers. They are streamed only if at least one known device was listed.
  if (manualMeasurement() && heard.count > 0) {
    set_stream_serial_nimbet(dev);
    setNimbetPosTimestamp();
  }
}

// A receive-only member yields 0. Otherwise the range is divided by the scale of the referenced
// submap: 10000 with a scale of 1.25 becomes 8000. A missing submap or a scale that is not above
// zero, NaN included, leaves the range as heard, which also avoids dividing by zero.
uint32_t listenedRange(const Submap* sm, const Device* member, uint16_t range) {
  if (member->isRxOnly()) return 0;
  if (!sm->isUseSubmapTemperature()) return range;
  const Submap* ref = router.getMap()->findSubmapByID(sm->useTemperatureSubmap);
  if (!ref || !(ref->temperDistanceScaleCoef > 0.0f)) return range;
  return static_cast<uint32_t>(static_cast<float>(range) / ref->temperDistanceScaleCoef);
}

// The one member of sm other than the listener that emits on filter id fid; null when
// none does or several do (one range heard on a shared filter id belongs to one of them
// only, and which one is unknown).
Device* onlyMemberOn(const Device* listener, const Submap* sm, uint8_t fid) {
  Device* found = nullptr;
  for (uint8_t i = 0; i < sm->getDevicesCount(); ++i) {
    Device* m = sm->getDevice(i);
    if (!m || m == listener || getUltrasoundFilterId(m->ultrasoundTxFreq) != fid) continue;
    if (found) return nullptr;
    found = m;
  }
  return found;
}

// The listener heard the member of filter id fid of one of its submaps; true when a
// new range was stored.
bool takeListenedRanges(Device* listener, const Submap* sm, uint8_t fid, uint16_t range) {
  Device* m = onlyMemberOn(listener, sm, fid);
  if (!m) return false;
  router_range_read_successful_ia(m, range != 0);
  // Gets the range as heard, before listenedRange scales it. This and the counter above run even
  // when the range itself is locked.
  router.getMap()->setSubmapTemperatureDistance(m, listener, range);
  bool locked = router.anyBatteryTestMode() || sm->isFrozen();
  const RangeTuple* old = listener->rangesContainer.find(m->address);
  // In manual building, a range already marked as updated in this cycle is kept, so a later report
  // cannot overwrite it.
  if (sm->isManualBuildMode() && old && (old->flags & RANGE_FLAG_CYCLE_UPDATED)) locked = true;
  storeRange(listener, m->address, listenedRange(sm, m, range), locked);
  return !locked;
}

}  // namespace

// Tells whether every field that will be read lies inside the frame, so it must pass before any of
// them is touched. A beacon's or unknown device's answer needs only the range entries.
bool nimbetAnswerFits_ia(const Device* dev, const uint8_t* f, uint16_t size) {
  if (!f || size < kMinSize) return false;
  // Only a mobile's answer carries the fields beyond the range entries.
  if (!dev || dev->isBeaconDualRadio() || !isNimbetCurrently(dev)) return true;
  if (f[2] & kFlagShort) return size >= kShortCasesSize;
  if (size < kStampQualitySize) return false;
  // Speeds are optional, but once byte 49 announces them they must be complete: a 54-byte answer
  // with code 1 there is refused, while one with code 0 fits.
  return !(size >= kSpeedCodeSize && f[kSpeedCodeAt] == kSpeedFollows && size < kSpeedsSize);
}

uint8_t time_reset_process_nimbet_answer_ia(Device* dev, const uint8_t* f, uint8_t flags, uint16_t size) {
  // A refused frame leaves the device untouched: it is not marked alive and its waiting flag stays
  // as it was.
  if (!dev || !nimbetAnswerFits_ia(dev, f, size)) return kRefused;
  dev->confirmAliveTRReplied();
  if (dev->isBeaconDualRadio()) {
    dev->setWaitingTRAnswer(false);
    return kProcessed;
  }
  const uint8_t listener = ia.owlSubmapMeasurement.address;
  if (!isNimbetCurrently(dev)) {
    // Only the beacon chosen as listener feeds map building. Other stationary beacons are
    // acknowledged and their ranges ignored.
    if (listener != 0 && dev->address == listener) time_reset_process_build_map_owl_answer(dev, f);
    return kProcessed;
  }
  // While a stationary beacon listens the mobiles' slots serve its measurement.
  if (listener != 0) return kProcessed;
  processMobileAnswer(dev, f, flags, size);
  return kProcessed;
}

void time_reset_process_build_map_owl_answer(Device* listener, const uint8_t* f) {
  if (!listener || !f) return;
  Map* map = router.getMap();
  bool any = false;
  for (uint8_t e = 0; e < kRangeEntries; ++e) {
    const uint8_t* p = f + kRangesAt + e * kRangeEntrySize;
    // An empty entry is skipped rather than ending the list, since an entry's position can itself
    // be the filter id.
    if (p[0] == kBuildFreqEmpty) continue;
    // A byte of 4 means filter id 3; a byte of 255 in the third entry means filter id 2.
    const uint8_t fid = p[0] == kBuildFreqByIndex ? e : static_cast<uint8_t>(p[0] - 1);
    const uint16_t range = le_get16(p + 1);
    // One heard range can count for several submaps, because the listener may belong to more than
    // one. The value 255 marks an unused place in its list.
    for (uint8_t id : listener->deviceSubmaps) {
      const Submap* sm = id != 255 ? map->findSubmapByID(id) : nullptr;
      if (sm && takeListenedRanges(listener, sm, fid, range)) any = true;
    }
  }
  if (!any) return;
  uint8_t ids[DEVICE_SUBMAPS_MAX] = {};
  uint8_t n = 0;
  for (uint8_t id : listener->deviceSubmaps)
    if (id != 255) ids[n++] = id;
  // The map is updated once, after all entries are stored, so that it works on the full set of
  // ranges and not on a half-read answer.
  router.mapUpdate(listener->address, ids, n, MeasuredDistances);
}

// Decides whether the reported position becomes the mobile's global position. Hard handover and
// the spot filter can hold it back, but it is still remembered as the previous position. Quality
// with bit 0x80 set means no position.
void updateNimbetPosFromBuffer(MobileDevice* mobile, const uint8_t* f, uint8_t quality, bool hardHandover,
                               bool notToHost) {
  if (!mobile || !f || manualMeasurement()) return;
  NimbetBufferedPosition pos;
  pos.timestamp = mobile->posTimeStamp;
  const Vector3int p = pos3(f + kPosAt);
  pos.x_mm = p.x;
  pos.y_mm = p.y;
  pos.z_mm = p.z;
  pos.quality = quality;
  bool filtered = false;
  if (hardHandover) {
    // The position that comes with a hard handover is not published, even with the spot filter
    // switched off.
    filtered = true;
    mobile->setWasHardHandoverFlag(true);
  }
  const trouter_saveable& rs = saveable_data_cflash.router_saveable;
  if (rs.spot_filtering_samples_and_flags & kSpotOn) {
    const bool jumpCheck = (rs.spot_filtering_samples_and_flags & kSpotJumpCheck) || hardHandover;
    mobile->updateSpotFilteringState(hardHandover);
    if (jumpCheck) {
      const PointInt prev(mobile->prevPosition.x_mm, mobile->prevPosition.y_mm, mobile->prevPosition.z_mm);
      const double jumpMm = std::sqrt(std::pow(double(p.x) - prev.x, 2) + std::pow(double(p.y) - prev.y, 2) +
                                      std::pow(double(p.z) - prev.z, 2));
      // The jump is in millimetres and the limit in steps of 10 cm, so a limit of 5 trips above
      // 500 mm. The differences are taken in double to avoid integer overflow between far-apart
      // coordinates.
      if (jumpMm / 100.0 > rs.spot_filtering_max_jump_x10cm) mobile->updateSpotFilteringState(true);
    }
    if (mobile->spotFilteringFiltered()) filtered = true;
    // Comes after the filter was asked, so a missing position changes the filter state for later
    // answers and not the decision about this one.
    if (quality & kNoPositionBit) mobile->updateSpotFilteringState(true);
    if (jumpCheck) mobile->setFilteredPos(pos.timestamp, p.x, p.y, p.z, quality);
  }
  // Set before the early return, so the next jump is measured from the last reported position,
  // even if that one was held back.
  mobile->prevPosition = pos;
  if (filtered) return;
  tmap_position& g = mobile->map_data.posGlobal;
  g.posMm = p;
  if (!notToHost) mobile->map_data.usb_transmit_needed = true;
  const bool none = quality & kNoPositionBit;
  // The 128 written here is the bit that sendUdpPosition tests for a missing position.
  g.trustPercents = none ? kNoPositionTrust : quality;
  g.mapPosState = none ? notReady : ultrasound;
}

// The frame's position is taken directly, without the spot filter or a quality value; the map's
// speed limit filter is the only check on it. The trust percentage is left as it was.
void time_reset_process_IMU_pos_answer_ia(MobileDevice* mobile, const uint8_t* f) {
  if (!mobile || !f || !mobile->isNimbet()) return;
  mobile->map_data.usb_transmit_needed = true;
  tmap_position& g = mobile->map_data.posGlobal;
  g.posMm = Vector3int(i32(f + kPosXAt), i32(f + kPosYAt), i32(f + kPosZAt));
  g.mapPosState = IMU;
  router.getMap()->filterMobilePos(mobile, MOBILE_FILTER_SPEED_LIMIT);
}

// ---- counters ---------------------------------------------------------------------------

void router_range_read_successful_ia(Device* /*transmitter*/, bool rangeGood) {
  if (rangeGood && ia.router_num_ranges_was_read != 255) ++ia.router_num_ranges_was_read;
  if (ia.router_num_remained_ranges_to_read > 0) --ia.router_num_remained_ranges_to_read;
}

void clear_router_num_ranges_was_read_ia() { ia.router_num_ranges_was_read = 0; }
uint8_t get_router_num_ranges_was_read_ia() { return ia.router_num_ranges_was_read; }
uint8_t get_router_num_remained_ranges_to_read_ia() { return ia.router_num_remained_ranges_to_read; }
uint8_t getTimeResetIndex_ia() { return ia.timeResetIndex; }
uint32_t getRangesMeasureCurrentLimitMeters_ia() { return ia.rangesMeasureCurrentLimitMeters; }
int32_t answerTimeMismatch_us_ia() { return ia.answerTimeMismatch_us; }
void setAnswerTimeMismatch_us_ia(int32_t us) { ia.answerTimeMismatch_us = us; }
void confirmDeviceTimeResetReply_ia(Device* device) {
  if (device) device->setWaitingTRAnswer(false);
}

// ---- timing record -----------------------------------------------------------------------

uint8_t fillTimingsIA(uint8_t* buffer) {
  if (!buffer) return 0;
  const TimeResetTimingIa& t = timeResetTiming;
  NiaByteWriter w{buffer};
  w.put32(get_router_delay_between_time_reset_us());
  for (int32_t v : {t.beaconsReplyStartTime_x10us, t.beaconReplyTime_x10us, t.nimbetsReplyStartTime_x10us,
                    t.nimbetsReplyTime_x10us})
    w.put32(static_cast<uint32_t>(v) * 10u);
  w.put(ia.numNimbetsInCurrentCycle);
  w.put32(static_cast<uint32_t>(t.rangeTime_x10us) * 10u);
  w.put32(static_cast<uint32_t>(ia.answerTimeMismatch_us));
  w.put32(getFreeSlotStart());
  w.put32(getFreeSlotEnd());
  w.put32(static_cast<uint32_t>(t.owlPacket_x10us) * 10u);
  w.put32(static_cast<uint32_t>(t.nimbetPacket_x10us) * 10u);
  w.put32(evaluateTimeForTimeResetPackage_ia());
  w.put32(get_slot_before_time_reset_time_us());
  w.put32(fullTimeResetCycleTime_us);
  putPrevCycleRadioPackets(w);
  return w.pos;
}

void router_ia_init() {
  // Has to come first: it returns every field to its default, including the flag set next.
  ia = IaCycleState();
  // The first request times its cycle before it goes out.
  ia.calcTimeResetTimingNeeded = true;
  timeResetTiming = TimeResetTimingIa();
  trAnswerNimbetsList = NimbetsList();
  router_upload_ia_init();
}
