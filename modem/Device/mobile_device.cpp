/*
 * Smooths and checks the fixes and distances of a moving device and keeps the state this takes.
 * filterMobilePos works in place on map_data.posGlobal.posMm: a restart takes the fix as it is;
 * otherwise the beacon pair is worked out, the speed limit may reject the fix, the sliding window
 * averages it, and the result becomes the start of the next speed estimate. Distances are averaged
 * per beacon and read back through get3dRange or getFilteredDistance. The spot-filter functions
 * share the counter stepsAfterGoodPosition, and the nearby-submap scan shares
 * nearbySubmapScanIterator, so their results depend on the order of calls.
 */
#include "Device/mobile_device.h"

#include <cmath>
#include <cstring>

#include "Math/math_consts.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "map/map_queries.h"
#include "map/limiting_zones.h"
#include "router/beacon_pairs.h"
#include "router/router.h"
#include "soft_functions/cflash.h"
#include "utils/gen_utils.h"

namespace {

constexpr double kMinUpdateIntervalSec = 0.004;
constexpr uint16_t kMaxUpdateFrequency_deciHz = 2550;
constexpr float kMinCourseSpeed = 1e-5f;
constexpr uint32_t kNoServiceSaveDelayMs = 3000;
constexpr float kPi = 3.14159265f;
constexpr float kDecidegreesPerRad = 572.95776f;

// Settings bytes sized into fixed tables are clamped to the table they index.
uint8_t settingsDistanceFilterSize() { return saveable_data_cflash.router_saveable.nimbetsDistanceFilterSize & 0x1F; }
uint8_t settingsPosWindowSize() {
  const uint8_t n = saveable_data_cflash.router_saveable.nimbetsPosWindowSize;
  return n > MOBILE_WINDOW_MAX ? MOBILE_WINDOW_MAX : n;
}
// The mask leaves 0 to 31 but the spot buffers have 16 entries, and setFilteredPos uses values
// below this count as an index into them.
uint8_t settingsSpotSamples() {
  const uint8_t n = saveable_data_cflash.router_saveable.spot_filtering_samples_and_flags & 0x1F;
  return n > MOBILE_WINDOW_MAX ? MOBILE_WINDOW_MAX : n;
}

// Drops the fraction and caps at 65535, so 70000 mm is stored as 65535 and does not wrap round to
// 4464.
uint16_t saturate16(float v) {
  const uint32_t u = mathTruncToUint32(v);
  return static_cast<uint16_t>(u > 0xFFFFu ? 0xFFFFu : u);
}

int32_t truncMm(float v) { return mathTruncToInt32(v); }

}  // namespace

// ---- construction ------------------------------------------------------------------------

MobileDevice::MobileDevice(uint8_t number) : Device(number) { initMobileDevice(); }

MobileDevice::MobileDevice(const Device& other) : Device(other) { initMobileDevice(); }

// The fields start at their declared defaults; only what depends on now and on the
// settings is set here.
void MobileDevice::initMobileDevice() {
  lastUpdateTimeSec = getCurrentTimeSec();
  clearMoveFilter();
  setDistanceFilterSize(settingsDistanceFilterSize());
}

// Hands only the no-service list to the new record, as a copy of its own, because each record
// frees its list. The test for m == this matters: resetting the target's list would otherwise free
// the source before it is copied.
void MobileDevice::copyOnMobileReplace(Device* newRecord) {
  if (isInverseSystem()) return;
  MobileDevice* m = asMobileDevice(newRecord);
  if (!m || m == this) return;
  const uint8_t words = noServiceSubmaps ? getNoServiceSubmapsSize() : 0;
  m->setNoServiceSubmapsSize(words);
  m->noServiceSubmaps.reset();
  if (words == 0) return;
  m->noServiceSubmaps.reset(new uint32_t[words]);
  std::memcpy(m->noServiceSubmaps.get(), noServiceSubmaps.get(), words * sizeof(uint32_t));
}

tmobile_routed_device_rw_data* MobileDevice::getMobileDataBuf() {
  // Zero-filled: the host may read it before the device ever answered.
  if (!mobileDataBuf) mobileDataBuf.reset(new tmobile_routed_device_rw_data());
  return mobileDataBuf.get();
}

// ---- distance filter -----------------------------------------------------------------------

void MobileDevice::setDistanceFilterSize(uint8_t n) {
  // Dropping all filters makes each beacon start again from its next distance, so averages made
  // with the old length are not mixed with the new one.
  distFilter.beacons.reset();
  distFilter.numBeacons = 0;
  distFilter.numDistances = n;
}

// The frequency starts at 0, and resetLastUpdateTime also brings it to 0 after a gap of more than
// 10 s; reads then bypass the filters, though addDistanceToFilter goes on updating them.
bool MobileDevice::distanceFilterActive() const { return distFilter.numDistances != 0 && updateFrequency_deciHz != 0; }

DeviceDistanceFilter* MobileDevice::findFilter(uint8_t address) {
  for (uint8_t i = 0; i < distFilter.numBeacons; ++i)
    if (distFilter.beacons[i].address == address) return &distFilter.beacons[i];
  return nullptr;
}

// The cast is harmless because findFilter only reads. The pointer is good until a new beacon makes
// the array grow or setDistanceFilterSize drops it.
const DeviceDistanceFilter* MobileDevice::findDistanceFilter(uint8_t address) const {
  return const_cast<MobileDevice*>(this)->findFilter(address);
}

// With all filters in use the one updated longest ago is reused; else the array grows.
DeviceDistanceFilter* MobileDevice::newFilterSlot() {
  if (distFilter.numBeacons >= MOBILE_MAX_DISTANCE_FILTERS) {
    DeviceDistanceFilter* oldest = &distFilter.beacons[0];
    for (uint8_t i = 1; i < distFilter.numBeacons; ++i)
      if (distFilter.beacons[i].lastUpdateTimeSec < oldest->lastUpdateTimeSec) oldest = &distFilter.beacons[i];
    // The reused slot still holds the other beacon's address, distance and time;
    // addDistanceToFilter overwrites all three.
    return oldest;
  }
  std::unique_ptr<DeviceDistanceFilter[]> grown(new DeviceDistanceFilter[distFilter.numBeacons + 1u]);
  for (uint8_t i = 0; i < distFilter.numBeacons; ++i) grown[i] = distFilter.beacons[i];
  distFilter.beacons = std::move(grown);
  return &distFilter.beacons[distFilter.numBeacons++];
}

// Running average with weight 1/n for the new distance: with n = 4, a filtered 1000 mm and a new
// 1400 mm give 350 + 750 = 1100 mm. A beacon's first distance is taken whole, since averaging it
// with 0 would make the result climb slowly from far too low.
void MobileDevice::addDistanceToFilter(uint8_t beaconAddress, uint32_t distance_mm) {
  const uint8_t n = distFilter.numDistances;
  if (n == 0) return;
  const double now = getCurrentTimeSec();
  DeviceDistanceFilter* f = findFilter(beaconAddress);
  if (f) {
    if (n > 1) {
      const float k = 1.0f / static_cast<float>(n);
      f->filteredDistance =
          saturate16(static_cast<float>(distance_mm) * k + (1.0f - k) * static_cast<float>(f->filteredDistance));
    } else {
      f->filteredDistance = saturate16(static_cast<float>(distance_mm));
    }
    f->lastUpdateTimeSec = now;
    return;
  }
  f = newFilterSlot();
  f->address = beaconAddress;
  f->filteredDistance = distance_mm > 0xFFFFu ? 0xFFFFu : static_cast<uint16_t>(distance_mm);
  f->lastUpdateTimeSec = now;
}

uint32_t MobileDevice::getFilteredDistance(Device* beacon) {
  if (distanceFilterActive() && beacon) {
    if (const DeviceDistanceFilter* f = findFilter(beacon->address)) return f->filteredDistance;
  }
  return Device::get3dRange(beacon, 0);
}

uint32_t MobileDevice::get3dRange(Device* other, uint8_t options) {
  if (distanceFilterActive() && other) {
    if (const DeviceDistanceFilter* f = findFilter(other->address)) return f->filteredDistance;
  }
  // The Device:: prefix is needed: a plain call would come back to this override without end. The
  // options count only here, not when a filter has answered above.
  return Device::get3dRange(other, options);
}

// ---- position filter -------------------------------------------------------------------------

uint32_t MobileDevice::predictMobilePos(Vector3f* out) const {
  // Extrapolates in a straight line: from x = 2000 mm at 0.5 mm per ms, 100 ms later gives 2050
  // mm. The position uses the elapsed time with its fraction, the return value drops it, and out
  // is filled even when 0 is returned.
  const double elapsedMs = (getCurrentTimeSec() - posFilter.timestamp_sec) * 1000.0;
  if (out) {
    const float e = static_cast<float>(elapsedMs);
    out->set(static_cast<float>(posFilter.prevPos.x) + posFilter.speed.x * e,
             static_cast<float>(posFilter.prevPos.y) + posFilter.speed.y * e,
             static_cast<float>(posFilter.prevPos.z) + posFilter.speed.z * e);
  }
  if (!(elapsedMs > 0.0)) return 0;
  // Converting a double beyond the 32-bit range is undefined in C++, so very long times are capped
  // first.
  if (elapsedMs >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(elapsedMs);
}

bool MobileDevice::filterMobilePos(uint8_t filterFlags) {
  PointInt& cur = map_data.posGlobal.posMm;
  // On a restart the fix becomes the new start with zero speed and an empty window, and neither
  // pair nor speed limit is applied. The flag is cleared here so that the next fix is filtered
  // normally.
  if (posFilter.timestamp_sec == 0.0 || getDeviceFlag(DEV_FLAG_CLEAR_MOVE_FILTER)) {
    posFilter.prevPos = cur;
    posFilter.timestamp_sec = getCurrentTimeSec();
    posFilter.speed.set(0.0f, 0.0f, 0.0f);
    clearSlidingWindow();
    setDeviceFlag(DEV_FLAG_CLEAR_MOVE_FILTER, false);
    return true;
  }
  const uint32_t elapsed = predictMobilePos(nullptr);
  // No whole millisecond has passed, so a speed would mean dividing by zero. The saved state
  // stays, and the next fix is measured from the same start.
  if (elapsed == 0) return true;
  // The pair is computed from the fix before the window averages it, and also for a fix that the
  // speed limit then rejects.
  filterByPair(filterFlags);
  const float e = static_cast<float>(elapsed);
  const Vector3f speed(static_cast<float>(cur.x - posFilter.prevPos.x) / e,
                       static_cast<float>(cur.y - posFilter.prevPos.y) / e,
                       static_cast<float>(cur.z - posFilter.prevPos.z) / e);
  // maxSpeed is in mm per second and speed in mm per ms; the conversion keeps the fraction,
  // since a whole-number quotient would make every limit below 1 m/s refuse all movement.
  const float limit = static_cast<float>(maxSpeed) / 1000.0f;
  // A rejected fix leaves prevPos and timestamp_sec alone, so the allowed distance grows with
  // time. At the default 5000 mm/s a jump of 10 m is refused at first but accepted once 2 s have
  // passed since the last accepted fix.
  if ((filterFlags & MOBILE_FILTER_SPEED_LIMIT) && speed.getLength() > limit) {
    setNoPosition();
    return false;
  }
  // Size 0 deletes the window, so in the inverse system the fix is never averaged.
  slidingWindowFilter(isInverseSystem() ? 0 : settingsPosWindowSize());
  posFilter.speed = speed;
  // cur refers to the stored position, which the window may just have averaged; the speed above
  // was taken before that.
  posFilter.prevPos = cur;
  posFilter.timestamp_sec = getCurrentTimeSec();
  return true;
}

// Only x marks an entry as empty. The memory and the write position are kept, so averaging can go
// on at once.
void MobileDevice::clearSlidingWindow() {
  for (uint8_t i = 0; i < posFilter.slidingWindowSize && posFilter.slidingWindow; ++i)
    posFilter.slidingWindow[i].set(MOBILE_WINDOW_EMPTY_X, 0, 0);
}

void MobileDevice::deleteSlidingWindow() {
  posFilter.slidingWindow.reset();
  posFilter.slidingWindowSize = 0;
  posFilter.slidingWindowPos = 0;
}

// Replaces the current position by the mean of the last winSize fixes and stores their spread.
// With only x = 100 and x = 200 in the window and equal y and z, the position becomes 150 and the
// sigma sqrt(5000 / 2) = 50 mm.
void MobileDevice::slidingWindowFilter(uint8_t winSize) {
  if (winSize < 2) {
    deleteSlidingWindow();
    posFilter.slidingWindowSigma = 0.0f;
    return;
  }
  const uint8_t size = winSize > MOBILE_WINDOW_MAX - 1 ? MOBILE_WINDOW_MAX : winSize;
  // A changed size starts with an empty window; the earlier fixes are not carried over.
  if (!posFilter.slidingWindow || posFilter.slidingWindowSize != size) {
    posFilter.slidingWindow.reset(new Vector3int[size]);
    posFilter.slidingWindowSize = size;
    posFilter.slidingWindowPos = 0;
    clearSlidingWindow();
  }
  PointInt& cur = map_data.posGlobal.posMm;
  posFilter.slidingWindowPos = static_cast<uint8_t>((posFilter.slidingWindowPos + 1) % size);
  // The fix goes into the ring before cur is overwritten with the mean, so the window holds fixes
  // and not earlier averages.
  posFilter.slidingWindow[posFilter.slidingWindowPos] = cur;

  // 64-bit sums, because up to 16 coordinates of 32 bits can exceed 32 bits when added.
  int64_t sx = 0, sy = 0, sz = 0;
  int32_t count = 0;
  for (uint8_t i = 0; i < size; ++i) {
    const Vector3int& p = posFilter.slidingWindow[i];
    if (p.x >= MOBILE_WINDOW_EMPTY_X) continue;
    sx += p.x;
    sy += p.y;
    sz += p.z;
    ++count;
  }
  if (count == 0) {  // a position at the empty marker itself: nothing to average
    posFilter.slidingWindowSigma = 0.0f;
    return;
  }
  cur.set(static_cast<int32_t>(sx / count), static_cast<int32_t>(sy / count), static_cast<int32_t>(sz / count));
  double sq = 0.0;
  for (uint8_t i = 0; i < size; ++i) {
    const Vector3int& p = posFilter.slidingWindow[i];
    if (p.x >= MOBILE_WINDOW_EMPTY_X) continue;
    const double dx = p.x - cur.x, dy = p.y - cur.y, dz = p.z - cur.z;
    sq += dx * dx + dy * dy + dz * dz;
  }
  posFilter.slidingWindowSigma = static_cast<float>(std::sqrt(sq / count));
  map_data.usb_transmit_needed = true;
}

void MobileDevice::resetLastUpdateTime() {
  const double now = getCurrentTimeSec();
  const double elapsed = now - lastUpdateTimeSec;
  // Very short intervals, an unchanged clock and a clock set back all get the fixed 255 Hz, so the
  // division below never meets zero or less. An interval of 0.125 s gives 80, that is 8 Hz.
  if (elapsed < kMinUpdateIntervalSec) {
    updateFrequency_deciHz = kMaxUpdateFrequency_deciHz;
  } else {
    const double f = 10.0 / elapsed;
    updateFrequency_deciHz = static_cast<uint16_t>(f >= 65535.0 ? 65535.0 : f);
  }
  lastUpdateTimeSec = now;
}

// The angle is counted from the +y axis towards +x: speed along +x gives 90, along -x 360 - 90 =
// 270. A device that hardly moves gives 0, the same value as movement along +y, so the result
// alone does not tell them apart.
float MobileDevice::getSelfCourseAngle() const {
  const float len = posFilter.speed.getLength2d();
  if (len <= kMinCourseSpeed) return 0.0f;
  const float a = mathAcosDeg(posFilter.speed.y / len);
  return posFilter.speed.x < 0.0f ? 360.0f - a : a;
}

// ---- beacon pair ------------------------------------------------------------------------------

bool MobileDevice::filterByPair(uint8_t /*filterFlags*/) { return pairFilter(isInverseSystem()); }

// Both beacons of a pair are mobile records; the pair takes the midpoint and a heading.
// A pair without a usable base (0 cm from the host, a beacon paired with itself, two
// coinciding fixes) keeps this device's own position for the pair: no correction.
bool MobileDevice::pairFilter(bool inverse) {
  BeaconsPair* pair = beaconsCombinations.findPair(address);
  if (!pair) return false;
  const uint8_t partnerAddr = pair->partnerOf(address);
  Device* partner = router.findDevice(partnerAddr);
  if (!partner || !partner->isNimbet()) return false;
  if (!inverse) map_data.usb_transmit_needed = true;

  const PointInt& own = map_data.posGlobal.posMm;
  PairedBeacon* side = pair->sideOf(address);
  const bool selfPair = partnerAddr == address;
  // A partner that is not active and visible is handled like a missing base. A base of 0 has to
  // leave here because k is computed by dividing by it.
  if (!partner->isActiveVisible() || selfPair || pair->baseCm == 0) {
    pair->pos = own;
    if (side) side->pos = own;
    return true;
  }
  // Sides go by address, so the geometry comes out the same whichever of the two beacons runs the
  // filter.
  Device* leftDev = pair->leftAddress() == address ? this : partner;
  Device* rightDev = leftDev == this ? partner : this;
  const PointInt L = leftDev->map_data.posGlobal.posMm;
  const PointInt R = rightDev->map_data.posGlobal.posMm;
  pair->left.mapPosState = ultrasound;
  pair->right.mapPosState = ultrasound;
  pair->pos.set((L.x + R.x) / 2, (L.y + R.y) / 2, (L.z + R.z) / 2);
  const PointInt d(L.x - R.x, L.y - R.y, L.z - R.z);
  // k scales the measured vector to half the base length: with a base of 100 cm and fixes 1200 mm
  // apart, k = 2.4 and the vector becomes 500 mm long.
  const float k = 2.0f * static_cast<float>(d.getLength()) / (static_cast<float>(pair->baseCm) * 10.0f);
  if (!(k > 0.0f)) {
    pair->left.pos = pair->pos;
    pair->right.pos = pair->pos;
    return true;
  }
  pair->pairVector.set(d.x / k, d.y / k, d.z / k);
  const float xy = pair->pairVector.getLength2d();
  // With one beacon straight above the other there is no horizontal direction, and the previous
  // orientation is kept.
  if (xy > 0.0f) {
    // The arc cosine covers only half a turn, so the sign of y picks the other half. The quarter
    // turn taken off makes the heading square to the base: with the left beacon towards +y from
    // the right one the result is 0.
    float a = mathAcosDeg(pair->pairVector.x / xy) * MATH_DEG2RAD;
    if (pair->pairVector.y < 0.0f) a = 2.0f * kPi - a;
    a -= kPi / 2.0f;
    if (a < 0.0f) a += 2.0f * kPi;
    pair->orientationXY = a;
  }
  const PointInt& p = pair->pos;
  const Vector3f& v = pair->pairVector;
  pair->left.pos.set(truncMm(p.x + v.x), truncMm(p.y + v.y), truncMm(p.z + v.z));
  pair->right.pos.set(truncMm(p.x - v.x), truncMm(p.y - v.y), truncMm(p.z - v.z));
  if (inverse) return true;

  int32_t angle;
  if (pair->isImuFusionForAngle()) {
    // Without an angle the sides keep the positions just derived from the measured vector.
    if (pair->angleFromBeacon == COMB_ANGLE_NONE) return true;
    angle = static_cast<int16_t>(pair->angleFromBeacon);
  } else {
    angle = truncMm(pair->orientationXY * kDecidegreesPerRad);
  }
  // Whole degrees: the decidegrees are divided as integers, truncating toward zero.
  const float A = static_cast<float>(angle / 10) * MATH_DEG2RAD + kPi / 2.0f;
  const float h = static_cast<float>(pair->baseCm) * 10.0f * 0.5f;
  // A has the quarter turn added back, so it points from the midpoint to the left beacon. For
  // angle 0 and a base of 100 cm, hc is about 0 and hs 500 mm. Both sides get the midpoint's
  // height, which levels the base.
  const float hc = h * std::cos(A), hs = h * std::sin(A);
  pair->left.pos.set(truncMm(p.x + hc), truncMm(p.y + hs), p.z);
  pair->right.pos.set(truncMm(p.x - hc), truncMm(p.y - hs), p.z);
  partner->forcePosIsUpdated();
  return true;
}

// ---- zones ------------------------------------------------------------------------------------

bool MobileDevice::checkZoneAlarm(bool alarmPosNow, uint32_t timeout_ms) {
  // Leaving the zone clears both the deadline and the flag, so separate short stays do not add up
  // to an alarm.
  if (!alarmPosNow) {
    zoneAlarmTimeSec = 0.0;
    setDeviceFlag(DEV_FLAG_ZONE_ALARM, false);
    return false;
  }
  const double now = getCurrentTimeSec();
  // 0 means that no deadline is running. The first call in a zone only sets one, so even a
  // time-out of 0 raises the alarm on a later call at the earliest.
  if (zoneAlarmTimeSec == 0.0) {
    zoneAlarmTimeSec = now + timeout_ms / 1000;  // whole seconds of the time-out
  } else if (now > zoneAlarmTimeSec) {
    setDeviceFlag(DEV_FLAG_ZONE_ALARM, true);
    return true;
  }
  return getDeviceFlag(DEV_FLAG_ZONE_ALARM);
}

void MobileDevice::updateGeofencingZone() {
  uint8_t zone = limitingZones.zonesLocationGoodIndex(&map_data.posGlobal.posMm, ZONE_TYPE_GEOFENCING, this);
  const uint32_t timeout = zone == ZONE_NONE ? 0 : limitingZones.getGeofencingTimeout(zone);
  // While the time-out runs, 255 is stored although the device is inside a zone. There is one
  // timer for all zones: moving straight from one into another keeps the running deadline.
  if (!checkZoneAlarm(zone != 255, timeout)) zone = 255;
  geofencingZoneIndex = zone;
}

// ---- spot filter --------------------------------------------------------------------------------

void MobileDevice::updateSpotFilteringState(bool reset) {
  if (reset) {
    stepsAfterGoodPosition = 0;
    return;
  }
  // The count stops at 200; an 8-bit counter left to run would wrap to 0 and start the filtering
  // again.
  if (stepsAfterGoodPosition < MOBILE_STEPS_SETTLED) ++stepsAfterGoodPosition;
  if (!spotFilteringFiltered()) setWasHardHandoverFlag(false);
}

bool MobileDevice::spotFilteringFiltered() const { return stepsAfterGoodPosition < settingsSpotSamples(); }

// Steps 1 to n fill the temporary buffer, and step n + 1 copies it newest first without storing
// its own position. With n = 3, entries 0, 1, 2 become 2, 1, 0 and hard_handover_buf_pos is 2, the
// oldest. This function does not advance the step; updateSpotFilteringState(false) has to do so
// between positions.
void MobileDevice::setFilteredPos(uint32_t timestamp, int32_t x_mm, int32_t y_mm, int32_t z_mm, uint8_t quality) {
  if ((quality & MAP_TRUST_NO_POSITION) || stepsAfterGoodPosition < 1) return;
  const uint8_t s = static_cast<uint8_t>(stepsAfterGoodPosition - 1);
  const uint8_t n = settingsSpotSamples();
  if (s < n) {
    NimbetBufferedPosition& e = hard_handover_buffer_tmp[s];
    e.timestamp = timestamp;
    e.x_mm = x_mm;
    e.y_mm = y_mm;
    e.z_mm = z_mm;
    e.quality = quality;
  } else if (s == n) {
    for (uint8_t i = 0; i < n; ++i) hard_handover_buffer[i] = hard_handover_buffer_tmp[n - 1 - i];
    hard_handover_buf_pos = static_cast<uint8_t>(n - 1);  // 255 (empty) for n = 0
  }
}

void MobileDevice::setWasHardHandoverFlag(bool v) {
  if (v)
    nimbetFlags |= MOBILE_FLAG_HARD_HANDOVER;
  else
    nimbetFlags &= static_cast<uint8_t>(~MOBILE_FLAG_HARD_HANDOVER);
}

// ---- submap search --------------------------------------------------------------------------------

uint8_t MobileDevice::firstNearbySubmap() {
  uint8_t ids[SUBMAP_NEARBY_MAX];
  if (lastSubmapId == 255 || !mapSubmapNearbySubmaps(lastSubmapId, ids)) return 255;
  if (ids[0] == 255) return 255;
  nearbySubmapScanIterator = 0;
  return ids[0];
}

// The list is fetched again on each call and only the index is remembered, so firstNearbySubmap
// must have started the scan. The index stops at SUBMAP_NEARBY_MAX, after which each call returns
// 255.
uint8_t MobileDevice::nextNearbySubmap() {
  uint8_t ids[SUBMAP_NEARBY_MAX];
  if (lastSubmapId == 255 || !mapSubmapNearbySubmaps(lastSubmapId, ids)) return 255;
  if (nearbySubmapScanIterator < SUBMAP_NEARBY_MAX) ++nearbySubmapScanIterator;
  return nearbySubmapScanIterator < SUBMAP_NEARBY_MAX ? ids[nearbySubmapScanIterator] : 255;
}

void MobileDevice::switchToSubmapSearch(SubmapSearchMode mode) {
  // Setting the mode already in force keeps the progress of the search; only a real change
  // restarts the device scan or the counter of missing positions.
  if (mode != submapSearchMode) {
    if (mode == ssmAnywhere)
      submapSearchFirstDevice = 0;
    else
      map_data.noPosCounter = 0;
  }
  submapSearchMode = mode;
}

// ---- no-service submaps -----------------------------------------------------------------------------

bool MobileDevice::processNoServiceSubmaps(const uint8_t* buf, uint8_t bufSize) {
  if (!buf || bufSize < 1) return false;
  const uint8_t words = buf[0] > MOBILE_NO_SERVICE_WORDS_MAX ? MOBILE_NO_SERVICE_WORDS_MAX : buf[0];
  // Tested before the old list is dropped. Two words need 9 bytes; a count above 7 has already
  // been cut to 7, which needs 29.
  if (1u + 4u * words > bufSize) return false;
  setNoServiceSubmapsSize(words);
  noServiceSubmaps.reset();
  if (words != 0) {
    noServiceSubmaps.reset(new uint32_t[words]);
    for (uint8_t i = 0; i < words; ++i) noServiceSubmaps[i] = get_uint32(buf + 1 + 4 * i);
  }
  router.mapSaveDelayMs(kNoServiceSaveDelayMs);
  return true;
}

uint8_t MobileDevice::getNoServiceSubmaps(uint8_t* buf) const {
  const uint8_t words = getNoServiceSubmapsSize();
  buf[0] = words;
  for (uint8_t i = 0; i < words; ++i) {
    // Without a list, zeros are written, so the length still agrees with the count in the first
    // byte.
    const uint32_t w = noServiceSubmaps ? noServiceSubmaps[i] : 0;
    for (uint8_t b = 0; b < 4; ++b) buf[1 + 4 * i + b] = static_cast<uint8_t>(w >> (8 * b));
  }
  return static_cast<uint8_t>(1 + 4 * words);
}

bool MobileDevice::isServiceSubmap(uint8_t submapId) const {
  if (isInverseSystem() || !submapIslandsEnabled()) return true;
  const uint8_t words = getNoServiceSubmapsSize();
  if (!noServiceSubmaps || submapId >= 32u * words) return true;
  // A set bit means no service: submap 37 is bit 5 of word 1. Submaps beyond the stored words
  // count as served.
  return !((noServiceSubmaps[submapId / 32] >> (submapId % 32)) & 1u);
}

// ---- replacement of a plain record ---------------------------------------------------------------------

MobileDevice* mobileDeviceReplace(Device* old) {
  if (!old) return nullptr;
  MobileDevice* mobile = new MobileDevice(*old);
  if (!router.replaceDeviceToMobile(old, mobile)) {
    delete mobile;
    return nullptr;
  }
  // Deleted only after the router has put the new record in its place, so the list never points to
  // a freed object. Other pointers to the old record are invalid from here on.
  delete old;
  return mobile;
}
