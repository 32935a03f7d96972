// The builders that place a submap's beacons from the ranges between them: one beacon
// at the origin, a second on the x axis, a third by intersecting two circles, or three
// around a base beacon by the law of cosines; and the score of a build.
#include "map/submap_build.h"

#include <cmath>
#include <initializer_list>

#include "main/adjust_sys.h"
#include "map/map.h"
#include "map/submap.h"
#include "map/submap_positioning.h"
#include "Math/math_consts.h"
#include "router/router.h"

SubmapTempCalculator submapCalc;
Device* centralBeaconBuilt = nullptr;

namespace {

constexpr float kTriangleRadToDeg = 57.295826f;
constexpr float kPlaceDegToRad = 0.01745328f;
constexpr float kSameLineDeg = 15.0f;
constexpr float kFullTurnDeg = 360.0f;
constexpr uint32_t kMinPlacedRangeMm = 120;
constexpr uint32_t kRangeSumLimitMm = 65000000;

int32_t toInt32(uint32_t v) { return v > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v); }

}  // namespace

// ---- angles -------------------------------------------------------------------------------

float calc_triangle_angle(float r1, float r2, float r_opposite) {
  float c = (r1 * r1 + r2 * r2 - r_opposite * r_opposite) / (2.0f * r1 * r2);
  if (!(c <= 1.0f)) c = 1.0f;
  if (c < -1.0f) c = -1.0f;
  return std::acos(c) * kTriangleRadToDeg;
}

bool angle_same_line(float ang) { return std::fabs(ang) < kSameLineDeg; }

// Refuses a second beacon within 15 degrees of the first, seen from the base, unless
// all three lie on one line.
bool angles_stable(float ang12, float ang23, float ang13) {
  if (angle_same_line(ang12) && angle_same_line(ang23) && angle_same_line(ang13)) return true;
  return !angle_same_line(ang12);
}

// ---- scoring ------------------------------------------------------------------------------

void SubmapTempCalculator::startCase(const Submap* submap) {
  map_dr_cur = 0.0f;
  map_dr_n_cur = 0;
  curMapCases[0].dr = SUBMAP_SCORE_START;
  curMapCases[0].first_trilat.adr_base = 0;
  if (submap && submap->getDevicesCount() > indMixSize) indMixSize = submap->getDevicesCount();
}

void SubmapTempCalculator::addDR(Submap* submap, Device* base) {
  if (!submap || !base || !base->isPosCalculatedCurrentSubmap() || !base->map_data.mapPosCases) return;
  const Vector3int& b = base->map_data.mapPosCases->posMm;
  for (uint8_t i = 0; i < submap->getDevicesCount(); i++) {
    Device* d = submap->getDevice(i);
    if (!d || d == base || !d->isPosCalculatedCurrentSubmap() || !d->map_data.mapPosCases) continue;
    const float r = static_cast<float>(submap->get2dRange(base, d, 0));
    if (r > 2.0f * max_r_tmp) continue;
    const Vector3int& p = d->map_data.mapPosCases->posMm;
    const float dx = static_cast<float>(b.x - p.x) / 1000.0f;
    const float dy = static_cast<float>(b.y - p.y) / 1000.0f;
    const float resid = r / 1000.0f - std::sqrt(dx * dx + dy * dy);
    map_dr_cur += resid * resid;
    if (map_dr_n_cur != UINT16_MAX) map_dr_n_cur++;
  }
}

float SubmapTempCalculator::getDRFinal() const {
  if (map_dr_n_cur == 0) return SUBMAP_SCORE_NONE;
  return std::sqrt(map_dr_cur / map_dr_n_cur);
}

void SubmapTempCalculator::saveResCase(const Submap* submap) {
  curMapCases[0].dr = getDRFinal();
  for (uint8_t i = 0; i < submap->getDevicesCount() && i < 4; i++) {
    curMapCases[0].ind_mix[i] = submap->beaconsShuffledIndexes[i];
  }
}

// ---- helpers ------------------------------------------------------------------------------

bool Submap::isActiveBeacon(Device* device) const {
  return device && findDeviceIndex(device->address) != 255 && device->activity_mode != amSleeping;
}

uint32_t Submap::getDevicesRange(uint8_t ind1, uint8_t ind2) {
  Device* d1 = getDevice(ind1);
  Device* d2 = getDevice(ind2);
  if (!d1 || !d2 || d1->activity_mode == amSleeping || d2->activity_mode == amSleeping) return 0;
  const uint32_t r = get2dRange(d1, d2, 0);
  return r != 0 ? r : get2dRange(d2, d1, 0);
}

void Submap::markPlaced(uint8_t addr) {
  Device* d = addr == 0 ? nullptr : findDevice(addr);
  const tmap_position* c = getMapPosCase(d);
  if (c && c->mapPosState != notReady) d->setPosCalculated(true);
}

bool Submap::successSet() {
  const uint8_t base = firstTrilatRes.adr_base;
  Device* b = base == 0 ? nullptr : findDevice(base);
  if (!b) return false;
  centralBeaconBuilt = b;
  b->addCoordVariant2D(0, 0, 1.0f);
  b->setPosCalculated(true);
  // Only beacons that this pass actually placed take part in positioning and scoring.
  markPlaced(firstTrilatRes.adr_1);
  markPlaced(firstTrilatRes.adr_2);
  markPlaced(firstTrilatRes.adr_3);
  return true;
}

// ---- one and two beacons ------------------------------------------------------------------

bool Submap::unolaterateFirst() {
  firstTrilatRes = tdevices_trilaterated();
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    if (isActiveBeacon(getDevice(i))) {
      firstTrilatRes.adr_base = devicesList.devices[i].address;
      break;
    }
  }
  return successSet();
}

bool Submap::bilaterateFromDeviceMain(Device* device1, Device* device2) {
  const uint32_t r = get2dRange_2way(device1, device2);
  if (r == 0) return false;
  device2->addCoordVariant2D(toInt32(r), 0, 1.0f);
  return true;
}

bool Submap::bilaterateFromDevice(Device* device) {
  if (!device || devicesList.currentCount < 2) return false;
  for (uint8_t start = 0; start < devicesList.currentCount; start++) {
    const uint8_t i = getRangedShuffledIndex(device, start);
    if (i == 255) continue;
    Device* other = getDevice(getShuffledIndex(i));
    // The first ranged candidate must be an active beacon: one asleep fails the step
    // rather than handing the x axis to the next candidate.
    if (!isActiveBeacon(other)) return false;
    if (!bilaterateFromDeviceMain(device, other)) continue;
    firstTrilatRes = tdevices_trilaterated();
    firstTrilatRes.adr_base = device->address;
    firstTrilatRes.adr_1 = other->address;
    return true;
  }
  return false;
}

bool Submap::bilaterateFirst(uint8_t wanted_adr) {
  if (!isInverseSystem()) firstTrilatRes.adr_base = 0;
  if (wanted_adr != 0) {
    Device* wanted = findDevice(wanted_adr);
    if (isActiveBeacon(wanted) && !bilaterateFromDevice(wanted)) return false;
    return firstTrilatRes.adr_base != 0 && successSet();
  }
  Device* base = findDevice(firstTrilatRes.adr_base);
  if (isActiveBeacon(base)) bilaterateFromDevice(base);
  return successSet();
}

// ---- three beacons ------------------------------------------------------------------------

// Always starts from the first list: base at the origin, its second beacon on +x and
// the third where the two circles meet.
bool Submap::build3BeaconsMapFromDevice(Device* /*device*/) {
  if (devicesList.currentCount <= 2) return false;
  const tdevices_trilaterated f = prevMapCase.first_trilat;
  Device* base = f.adr_base == 0 ? nullptr : findDevice(f.adr_base);
  if (!base) return false;
  base->addCoordVariant2D(0, 0, 1.0f);
  firstTrilatRes.adr_base = 0;
  Device* second = f.adr_1 == 0 ? nullptr : findDevice(f.adr_1);
  Device* third = f.adr_2 == 0 ? nullptr : findDevice(f.adr_2);
  if (!isActiveBeacon(second) || !isActiveBeacon(third) || second == third) return false;
  if (memberPairRange2d(base, second) == 0 || memberPairRange2d(base, third) == 0 ||
      memberPairRange2d(second, third) == 0) {
    return false;
  }
  if (!bilaterateFromDeviceMain(base, second)) return false;
  if (bilaterateToDeviceCase(0, third, findDeviceIndex(f.adr_base), findDeviceIndex(f.adr_1), 0) != BILAT_OK) {
    return false;
  }
  third->addCoordVariant2D(mathTruncToInt32(devPosCases[0].x), mathTruncToInt32(devPosCases[0].y), 1.0f);
  if (beaconsNumMode == BNM_3) {
    firstTrilatRes.adr_base = f.adr_base;
    firstTrilatRes.adr_1 = f.adr_1;
    firstTrilatRes.adr_2 = f.adr_2;
    firstTrilatRes.adr_3 = 0;
  }
  return true;
}

bool Submap::build3BeaconsMap(uint8_t wanted_adr) {
  forceBeaconsFirst();
  Device* wanted = wanted_adr == 0 ? nullptr : findDevice(wanted_adr);
  if (isActiveBeacon(wanted)) {
    build3BeaconsMapFromDevice(wanted);
    return firstTrilatRes.adr_base != 0 && successSet();
  }
  Device* base = findDevice(firstTrilatRes.adr_base);
  if (isActiveBeacon(base)) build3BeaconsMapFromDevice(base);
  return successSet();
}

// ---- four beacons -------------------------------------------------------------------------

bool Submap::setTrilaterationRes(Device* /*device*/, uint8_t ind, float ang, uint32_t r_mm) {
  Device* member = getDevice(ind);
  if (!member || r_mm < kMinPlacedRangeMm) return false;
  const float r = static_cast<float>(r_mm);
  const float rad = ang * kPlaceDegToRad;
  member->addCoordVariant2D(mathTruncToInt32(r * std::cos(rad)), mathTruncToInt32(r * std::sin(rad)), 1.0f);
  return true;
}

bool Submap::trilaterateFromDeviceMain(Device* pdevice, uint8_t ind1_m, uint8_t ind2_m, uint8_t ind3_m, uint32_t r12,
                                       uint32_t r23, uint32_t r13, uint32_t* rsum_min) {
  if (!pdevice || pdevice->isMobile()) return false;
  Device* d1 = getDevice(ind1_m);
  Device* d2 = getDevice(ind2_m);
  Device* d3 = getDevice(ind3_m);
  if (!d1 || !d2 || !d3) return false;
  const uint32_t r1 = memberPairRange2d(pdevice, d1);
  const uint32_t r2 = memberPairRange2d(pdevice, d2);
  const uint32_t r3 = memberPairRange2d(pdevice, d3);
  if (r1 == 0 || r2 == 0 || r3 == 0) return false;
  const uint64_t rsum = static_cast<uint64_t>(r1) + r2 + r3;
  if (rsum_min && rsum >= *rsum_min) return false;
  const float f1 = static_cast<float>(r1);
  const float f2 = static_cast<float>(r2);
  const float f3 = static_cast<float>(r3);
  const float ang12 = calc_triangle_angle(f1, f2, static_cast<float>(r12));
  const float ang23 = calc_triangle_angle(f2, f3, static_cast<float>(r23));
  const float ang13 = calc_triangle_angle(f1, f3, static_cast<float>(r13));
  if (!angles_stable(ang12, ang23, ang13)) return false;
  if (rsum_min) *rsum_min = static_cast<uint32_t>(rsum);
  const float delt1 = std::fabs(std::fabs(ang12) + ang23 - ang13);  // the third beyond the second
  const float delt2 = std::fabs(std::fabs(ang12) + ang13 - ang23);  // the third across the x axis
  const float delt3 = std::fabs(ang13 + ang23 - std::fabs(ang12));  // the third between the two
  // With the base inside the triangle of the three, the angles add up to a full turn
  // and none of the above fits: the third is then across the x axis as well.
  const float delt4 = std::fabs(kFullTurnDeg - std::fabs(ang12) - ang13 - ang23);
  const bool across = (!(delt3 < delt1 && delt3 < delt2) && !(delt1 < delt2)) ||
                      (delt4 < delt1 && delt4 < delt3);
  const float ang3 = across ? -ang13 : ang13;
  // The beacons go clockwise from the x axis, as the circle intersection of the
  // three-beacon build places its third beacon, so that mirroring turns both builds
  // the same way (the adr_2 beacon ends on the positive-y side).
  setTrilaterationRes(pdevice, ind3_m, -ang3, r3);
  setTrilaterationRes(pdevice, ind1_m, 0.0f, r1);
  setTrilaterationRes(pdevice, ind2_m, -ang12, r2);
  uint32_t rmax = r1;
  for (uint32_t r : {r2, r3, r12, r23, r13}) rmax = r > rmax ? r : rmax;
  submapCalc.max_r_tmp = static_cast<float>(rmax);
  return true;
}

bool Submap::trilaterateFromDevice(Device* device, uint32_t* rsum_min) {
  firstTrilatRes.adr_base = 0;
  if (!device || devicesList.currentCount < 3) return false;
  const tdevices_trilaterated f = prevMapCase.first_trilat;
  const uint8_t i1 = findDeviceIndex(f.adr_1);
  const uint8_t i2 = findDeviceIndex(f.adr_2);
  const uint8_t i3 = findDeviceIndex(f.adr_3);
  if (!getDevice(i1) || !getDevice(i2) || !getDevice(i3)) return false;
  const uint32_t r12 = getDevicesRange(i1, i2);
  const uint32_t r23 = getDevicesRange(i2, i3);
  const uint32_t r13 = getDevicesRange(i1, i3);
  if (r12 == 0 || r23 == 0 || r13 == 0) return false;
  if (!trilaterateFromDeviceMain(device, i1, i2, i3, r12, r23, r13, rsum_min)) return false;
  firstTrilatRes.adr_base = device->address;
  firstTrilatRes.adr_1 = f.adr_1;
  firstTrilatRes.adr_2 = f.adr_2;
  firstTrilatRes.adr_3 = f.adr_3;
  return true;
}

bool Submap::trilaterate(uint8_t /*wanted_adr*/) {
  submapCalc.resetMaxR();
  uint32_t rsumMin = kRangeSumLimitMm;
  firstTrilatRes.adr_base = 0;
  forceBeaconsFirst();
  Device* base = prevMapCase.first_trilat.adr_base == 0 ? nullptr : findDevice(prevMapCase.first_trilat.adr_base);
  if (!base) return false;
  trilaterateFromDevice(base, &rsumMin);
  return successSet();
}
