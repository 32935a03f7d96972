// Positioning a transmitter inside a submap from its ranges to the submap's positioned
// beacons: one beacon (unolateration), two (circle intersection) or every triple of up
// to four (2D linear solve or 3D solve with a height), merged by trust and by distance
// to the predicted position. Also the horizontal range, heights, the temperature scale
// and the average-distance queries.
#include "map/submap_positioning.h"

#include <cmath>
#include <initializer_list>
#include <cstdlib>

#include "map/map.h"
#include "map/submap.h"
#include "map/submap_build.h"
#include "Math/math_consts.h"
#include "Math/matrix.h"
#include "router/router.h"
#include "soft_functions/cflash.h"

// Turns a transmitter's ranges to positioned beacons into a coordinate variant on that device.
// attachMobileDevice picks the solver from beaconsNumMode; the solver walks the shuffled beacon
// order, fills slots of devPosCases with candidate positions in plane-local millimetres and passes
// one result to addCoordVariant3D with a trust from 0 to 1. The range and height helpers reduce 3D
// ranges to horizontal ones for the planar solvers. The slots are global and the next
// transmitter's positioning overwrites them. With several triples the order matters: slots are
// filled, low trusts are zeroed, then unused beacons are flagged and the cases merged.
posCase devPosCases[SUBMAP_POS_CASES];

// The result is never null: an index of 10 or more lands on case 0, so a write through it replaces
// that case.
posCase* getSubmapPosCase(uint8_t ind) { return &devPosCases[ind < SUBMAP_POS_CASES ? ind : 0]; }

namespace {

// A beacon this close to the plane's origin, measured in x and y, turns on the nose check of the
// service area test in bilaterateToDeviceCase.
constexpr int32_t kNoseRadiusMm = 19;
// Largest shortfall between the sum of two ranges and the beacon spacing that is still repaired by
// stretching the ranges.
constexpr float kStretchMaxGapM = 1.0f;
constexpr float kStretchExtraM = 0.001f;
constexpr float kMin2dDeterminant = 0.01f;
constexpr float kMinBeaconSpacingM = 0.001f;
// |n|^2 of the beacons' plane normal below this (m^4, a triangle of about 5 cm^2) makes
// the 3D system too close to singular for single precision.
constexpr float kMinNormal2 = 1.0e-6f;
// Returned when no average can be formed: 1e7 mm is 10 km, a large finite number rather than 0,
// which would look like a very near point.
constexpr float kNoAverageDistance = 1.0e7f;
constexpr uint32_t kMinAverageDistanceMm = 5;
constexpr float kTemperRatioMin = 0.9f;
constexpr float kTemperRatioMax = 1.1f;

// NaN fails the first comparison and so becomes 0, which the rest of the code reads as not
// trusted.
float clampTrust(float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; }

DistanceTrustInfo trustOf(uint8_t addr) { return router.getMap()->curDistancesToBeaconsInfo->getTrustInfo(addr); }

// A plain cast of a range above INT32_MAX would turn negative and place the transmitter on the
// opposite side of the beacon.
int32_t clampToInt32(uint32_t v) { return v > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v); }

bool allFinite(std::initializer_list<float> vs) {
  for (float v : vs)
    if (!std::isfinite(v)) return false;
  return true;
}

struct P3f {
  float x, y, z;
};

P3f metres(const Vector3int* p) {
  return P3f{static_cast<float>(p->x) / 1000.0f, static_cast<float>(p->y) / 1000.0f, static_cast<float>(p->z) / 1000.0f};
}

float dist3(const P3f& a, const P3f& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

float sq(float v) { return v * v; }

// The two meeting points of the circles around beacons 1 and 2, solved along the
// beacons' major axis u (v the other one): rhs = 2 (P2 - P1) . X, r1 the first radius.
// The first root takes -sqrt(D). False when the circles do not meet.
bool circleRoots(float u1, float v1, float du, float dv, float rhs, float r1, float* ua, float* va, float* ub,
                 float* vb) {
  // Subtracting the two circle equations leaves the line u = s - k * v, and putting it into the
  // first circle gives a quadratic in v. Example: beacons at (0, 0) and (4, 0) with both radii 2.5
  // give rhs = 16, s = 2, k = 0, c = 4 - 6.25 = -2.25 and D = 9, so the roots are (2, -1.5) and
  // (2, 1.5).
  const float s = rhs / (2.0f * du);
  const float t = s - u1;
  // The caller passes the axis with the larger beacon difference as u, so du is not near zero and
  // k stays between -1 and 1.
  const float k = dv / du;
  const float a = k * k + 1.0f;
  const float b = -2.0f * (k * t + v1);
  const float c = t * t + v1 * v1 - r1 * r1;
  const float D = b * b - 4.0f * a * c;
  if (D < 0.0f) return false;
  *va = (-b - std::sqrt(D)) / (2.0f * a);
  *vb = (-b + std::sqrt(D)) / (2.0f * a);
  *ua = s - k * *va;
  *ub = s - k * *vb;
  return true;
}

}  // namespace

// ---- ranges and heights ------------------------------------------------------------

uint32_t Submap::get2dRange(Device* device1, Device* device2, uint8_t options) {
  // 0 is the "no range" answer throughout, so callers cannot tell a missing range from one that
  // has no horizontal part.
  if (!device1 || !device2 || device1 == device2) return 0;
  uint32_t r3d = 0;
  if (device1->isNimbet()) {
    // A mobile record's virtual range is its filtered distance whenever it has one.
    r3d = device1->get3dRange(device2, 0);
  } else {
    // Other devices use the raw entry of their own table. An entry marked not updated counts as
    // absent; bit 0 of options also drops unselected entries, and it has no effect on the branch
    // above.
    const RangeTuple* e = device1->rangesContainer.find(device2->address);
    if (!e || (e->flags & RANGE_FLAG_NOT_UPDATED)) return 0;
    if ((options & 0x01) && (e->flags & RANGE_FLAG_UNSELECTED)) return 0;
    r3d = e->range3d;
  }
  // The subtraction is done in 64 bits because the difference of two int32 heights can overflow 32
  // bits.
  const int64_t dh = std::llabs(static_cast<int64_t>(getDeviceHeight(device1)) - getDeviceHeight(device2));
  // A range no longer than the height difference leaves no horizontal leg, and the root below
  // would be of zero or a negative number. Example of the normal case: a range of 5000 mm with
  // heights 3000 mm apart gives 4000 mm.
  if (static_cast<int64_t>(r3d) <= dh) return 0;
  const float r = static_cast<float>(r3d);
  const float h = static_cast<float>(dh);
  return mathTruncToUint32(std::sqrt(r * r - h * h));
}

float Submap::get2dRangeMeters(Device* device1, Device* device2) {
  return static_cast<float>(get2dRange(device1, device2, 0)) / 1000.0f;
}

uint32_t Submap::get2dRange_2way(Device* device1, Device* device2) {
  const uint32_t ab = get2dRange(device1, device2, 0);
  const uint32_t ba = get2dRange(device2, device1, 0);
  // If one direction is missing the other is taken whole; averaging with the 0 would halve the
  // distance. The sum below is 64-bit because two uint32 ranges can overflow.
  if (ab == 0) return ba;
  if (ba == 0) return ab;
  return static_cast<uint32_t>((static_cast<uint64_t>(ab) + ba) / 2);
}

// A stationary pair may have been measured in one direction only: either one will do.
// A mobile transmitter's ranges live in its own table alone.
uint32_t Submap::memberPairRange2d(Device* from, Device* to) {
  const uint32_t r = get2dRange(from, to, 0);
  // A result of 0 from a stationary device is retried from the other device's table. A null from
  // has already produced 0 and must not reach isMobile().
  if (r != 0 || !from || from->isMobile()) return r;
  return get2dRange(to, from, 0);
}

int32_t Submap::getDeviceHeight(Device* device) {
  if (!device) return 0;
  // The order sets the priority: a member's solved height in the submap comes first, then the
  // default height for a mobile in the one- and two-beacon modes, where no height is solved, and
  // last the global position converted to the plane.
  if (const SubmapDevice* sdev = findSubmapDevice(device->address)) return sdev->posMm.z;
  if (device->isNimbet() && (beaconsNumMode == BNM_1 || beaconsNumMode == BNM_2)) return getDefaultNimbetHeightAbs(device);
  Vector3int p;
  global2Plane(&device->map_data.posGlobal.posMm, &p);
  return p.z;
}

int32_t Submap::getDefaultNimbetHeightAbs(Device* mobile) {
  if (!mobile) return defaultNimbetsHeightMm;
  // The device's own default height applies while plane.q is zero; otherwise the submap-wide
  // default replaces it.
  return plane.q.isZero() ? mobile->defaultHeightMm : defaultNimbetsHeightMm;
}

void Submap::getSubmapLocalPos(Device* device, Vector3int* pos) {
  // On a null argument pos is left untouched, so the caller's vector keeps whatever it held.
  if (!device || !pos) return;
  if (const SubmapDevice* sdev = findSubmapDevice(device->address)) {
    *pos = sdev->posMm;
    return;
  }
  global2Plane(&device->map_data.posGlobal.posMm, pos);
  // For a device that is not a member, this is the predicted position used by the solvers. A
  // mobile keeps the z of its last position just in 3D mode with more than two beacons; elsewhere
  // that z was not measured and the default height replaces it.
  const bool ownHeight = isMode3D() && beaconsNumMode != BNM_1 && beaconsNumMode != BNM_2;
  if (device->isNimbet() && !ownHeight) pos->z = getDefaultNimbetHeightAbs(device);
}

int32_t Submap::mobileCaseHeight(Device* device) {
  return device && device->isNimbet() ? getDefaultNimbetHeightAbs(device) : defaultNimbetsHeightMm;
}

// ---- which beacons take part -------------------------------------------------------

uint8_t Submap::countPositionedBeaconsWithRangeTo(Device* transmitter) {
  // Counts members that are positioned in this submap, active and in range. attachMobileDevice
  // compares the number with what the current mode needs.
  if (!transmitter) return 0;
  uint8_t n = 0;
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    Device* d = getDevice(i);
    if (!d || !d->isPosCalculatedCurrentSubmap() || !d->isActiveVisible()) continue;
    if (transmitter->get3dRange(d, 0) != 0) n++;
  }
  return n;
}

uint8_t Submap::getShuffledIndex(uint8_t orderPos) const {
  // At most four beacons take part, and 255 means "no beacon". Passing 255 in gives 255 back,
  // which lets trilaterateToDevice chain the lookups without a test.
  if (orderPos >= devicesList.currentCount || orderPos >= 4) return 255;
  return beaconsShuffledIndexes[orderPos];
}

uint8_t Submap::getRangedPositionedShuffledIndex(Device* device, uint8_t start_index) {
  // The value returned is a place in the shuffled order, not a member index: callers pass it
  // through getShuffledIndex, and search on from the place plus one to get the next beacon. A
  // start index past the end gives 255.
  if (!device || start_index >= devicesList.currentCount || !device->isActiveVisible()) return 255;
  for (uint8_t i = start_index; i < devicesList.currentCount && i < 4; i++) {
    Device* d = getDevice(getShuffledIndex(i));
    if (d && device->get3dRange(d, 1) != 0 && d->isPosCalculatedCurrentSubmap()) return i;
  }
  return 255;
}

// ---- trust of a case ------------------------------------------------------------------

void Submap::setDistancesTrustCoef1(uint8_t case_ind, uint8_t addr1) {
  // Writes trust and the alternate flag but no addresses; the one- and two-beacon solvers store
  // those themselves, unlike setDistancesTrustCoef3.
  posCase& c = *getSubmapPosCase(case_ind);
  const DistanceTrustInfo t = trustOf(addr1);
  c.distancesTrustCoef = clampTrust(t.trustCoef);
  c.alternateDistancesExist = t.altExist;
}

void Submap::setDistancesTrustCoef2(uint8_t case_ind, uint8_t addr1, uint8_t addr2) {
  posCase& c = *getSubmapPosCase(case_ind);
  const DistanceTrustInfo a = trustOf(addr1);
  const DistanceTrustInfo b = trustOf(addr2);
  // A case is as good as its worst distance: trusts of 0.9 and 0.4 give 0.4, not an average.
  c.distancesTrustCoef = clampTrust(a.trustCoef < b.trustCoef ? a.trustCoef : b.trustCoef);
  c.alternateDistancesExist = a.altExist || b.altExist;
}

void Submap::setDistancesTrustCoef3(uint8_t case_ind, uint8_t addr1, uint8_t addr2, uint8_t addr3) {
  posCase& c = *getSubmapPosCase(case_ind);
  const DistanceTrustInfo t[3] = {trustOf(addr1), trustOf(addr2), trustOf(addr3)};
  float low = t[0].trustCoef;
  bool alt = false;
  for (const DistanceTrustInfo& i : t) {
    low = i.trustCoef < low ? i.trustCoef : low;
    alt = alt || i.altExist;
  }
  c.distancesTrustCoef = clampTrust(low);
  c.alternateDistancesExist = alt;
  // The addresses are stored here because setNotTrustedDevicesFlags matches members against them.
  c.address[0] = addr1;
  c.address[1] = addr2;
  c.address[2] = addr3;
}

void Submap::setNotTrustedDevicesFlags(uint8_t casesNum) {
  // The count is used to index devPosCases directly, so it is capped at the array size.
  if (casesNum > SUBMAP_POS_CASES) casesNum = SUBMAP_POS_CASES;
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    Device* d = getDevice(i);
    if (!d) continue;
    bool used = false;
    for (uint8_t k = 0; k < casesNum && !used; k++) {
      const posCase& c = devPosCases[k];
      // A case with zero trust does not count as using its beacons. With beacons 1, 2, 3 in a case
      // of trust 0.8 and 1, 2, 4 in a case of trust 0, beacon 4 is unused.
      if (c.distancesTrustCoef == 0.0f) continue;
      used = c.address[0] == d->address || c.address[1] == d->address || c.address[2] == d->address;
    }
    if (!used) {
      // One call flags at most one member, the first unused one in list order. The flag is set
      // here, not cleared.
      d->setDeviceFlag(DEV_FLAG_NOT_TRUSTED, true);
      return;
    }
  }
}

// ---- one and two beacons ---------------------------------------------------------------

void Submap::attachMobileDevice(Device* pdevice) {
  if (!pdevice || !pdevice->isMobile()) return;
  const uint8_t n = countPositionedBeaconsWithRangeTo(pdevice);
  bool ok = false;
  // The one- and two-beacon modes want an exact count, because a further ranged beacon would not
  // be used by their solvers. The short-circuit keeps a solver from running, and from overwriting
  // the case slots, when the count does not fit.
  switch (beaconsNumMode) {
    case BNM_1:
      ok = n == 1 && unolaterateToDevice(pdevice);
      break;
    case BNM_2:
      ok = n == 2 && bilaterateToDevice(pdevice);
      break;
    default:
      ok = n >= 2 && trilaterateToDevice(pdevice);
      break;
  }
  // Set after the solver has succeeded: trilaterateToDevice refuses a device that is already
  // positioned in the current submap.
  if (ok) pdevice->setPosCalculated(true);
}

bool Submap::unolaterateToDeviceCase(uint8_t case_ind, Device* device, uint8_t ind1_m) {
  SubmapDevice* sdev = getSubmapDevice(ind1_m);
  Device* member = sdev ? router.findDevice(sdev->address) : nullptr;
  if (!member) return false;
  posCase& c = *getSubmapPosCase(case_ind);
  setDistancesTrustCoef1(case_ind, sdev->address);
  // The transmitter sits at its range from the beacon along the submap's x direction.
  Vector3int v(clampToInt32(get2dRange(device, member, 0)), 0, sdev->posMm.z);
  // The offset is turned by the submap's angle before the beacon's position is added, so the
  // rotation is about the beacon and not the plane's origin. A range of 0 puts the transmitter on
  // the beacon itself.
  v.rotateXY(angleXY, 0, 0);
  const Vector3int* p = getMapPosCaseLocation(sdev);
  c.x = static_cast<float>(v.x) + static_cast<float>(p->x);
  c.y = static_cast<float>(v.y) + static_cast<float>(p->y);
  c.h = static_cast<float>(mobileCaseHeight(device));
  c.heightOk = false;
  c.mask = 0;
  c.address[0] = sdev->address;
  c.address[1] = c.address[2] = 0;
  return true;
}

namespace {
// Hands a single case to the device unmerged, truncating its float millimetres to whole ones. The
// trust is a separate argument so that the caller can override the case's own.
void writeCase(Device* device, const posCase& c, float trust) {
  device->addCoordVariant3D(mathTruncToInt32(c.x), mathTruncToInt32(c.y), mathTruncToInt32(c.h), clampTrust(trust));
}
}  // namespace

bool Submap::unolaterateToDevice(Device* device) {
  if (devicesList.currentCount == 0 || !device) return false;
  const uint8_t i = getRangedPositionedShuffledIndex(device, 0);
  // The solve is attempted with the first usable beacon in the shuffled order; if it fails, no
  // variant is added and no flag changes.
  if (i == 255 || !unolaterateToDeviceCase(0, device, getShuffledIndex(i))) return false;
  writeCase(device, devPosCases[0], devPosCases[0].distancesTrustCoef);
  setNotTrustedDevicesFlags(1);
  return true;
}

bool Submap::bilaterateToDevice(Device* device) {
  if (devicesList.currentCount < 2 || !device) return false;
  const uint8_t i1 = getRangedPositionedShuffledIndex(device, 0);
  if (i1 == 255) return false;
  // The search resumes just after the first hit, so the two beacons cannot be the same list entry.
  const uint8_t i2 = getRangedPositionedShuffledIndex(device, static_cast<uint8_t>(i1 + 1));
  if (i2 == 255) return false;
  if (bilaterateToDeviceCase(0, device, getShuffledIndex(i1), getShuffledIndex(i2), 0) != BILAT_OK) return false;
  writeCase(device, devPosCases[0], devPosCases[0].distancesTrustCoef);
  setNotTrustedDevicesFlags(1);
  return true;
}

uint8_t Submap::bilaterateToDeviceCase(uint8_t caseIndex, Device* device, uint8_t ind1_m, uint8_t ind2_m,
                                       uint8_t quad_absense_mask) {
  SubmapDevice* s1 = getSubmapDevice(ind1_m);
  SubmapDevice* s2 = getSubmapDevice(ind2_m);
  Device* d1 = s1 ? router.findDevice(s1->address) : nullptr;
  Device* d2 = s2 ? router.findDevice(s2->address) : nullptr;
  if (!d1 || !d2 || !device) return BILAT_NO_MEMBERS;
  // The trust is written before the geometry is tested, so a failure below leaves this slot with a
  // new trust beside older coordinates. Use the slot after BILAT_OK alone.
  setDistancesTrustCoef2(caseIndex, s1->address, s2->address);
  float r1 = static_cast<float>(memberPairRange2d(device, d1)) / 1000.0f;
  float r2 = static_cast<float>(memberPairRange2d(device, d2)) / 1000.0f;
  if (r1 == 0.0f && r2 == 0.0f) return BILAT_NO_RANGES;
  const Vector3int* p1mm = getMapPosCaseLocation(s1);
  const Vector3int* p2mm = getMapPosCaseLocation(s2);
  const P3f p1 = metres(p1mm);
  const P3f p2 = metres(p2mm);
  const float dx = p2.x - p1.x;
  const float dy = p2.y - p1.y;
  const float d = std::sqrt(dx * dx + dy * dy);
  // Ranges a little short of the beacon spacing still meet: both are stretched.
  if (r1 + r2 < d && d < r1 + r2 + kStretchMaxGapM) {
    // Scaling by one factor keeps the ratio of the ranges, and the extra millimetre on each keeps
    // rounding from making the discriminant negative. Example: ranges of 2.0 and 2.5 m with
    // beacons 5 m apart give k = 1.111 and become about 2.223 and 2.779 m, together 5.002 m.
    const float k = d / (r1 + r2);
    r1 = r1 * k + kStretchExtraM;
    r2 = r2 * k + kStretchExtraM;
  }
  const float rhs = r1 * r1 - r2 * r2 + p2.x * p2.x - p1.x * p1.x + p2.y * p2.y - p1.y * p1.y;
  float xa, ya, xb, yb;
  // The solve divides by the larger of the two differences. For the y-major case the coordinates
  // are passed swapped and the outputs swapped back.
  if (std::fabs(dx) > std::fabs(dy)) {
    if (!circleRoots(p1.x, p1.y, dx, dy, rhs, r1, &xa, &ya, &xb, &yb)) return BILAT_NO_ROOT_X;
  } else {
    // Testing dy is enough here: dx is no larger in this branch, so both differences are under 1
    // mm and there is no direction to solve along.
    if (std::fabs(dy) < kMinBeaconSpacingM) return BILAT_SAME_PLACE;
    if (!circleRoots(p1.y, p1.x, dy, dx, rhs, r1, &ya, &xa, &yb, &xb)) return BILAT_NO_ROOT;
  }
  if (!allFinite({xa, ya, xb, yb})) return BILAT_NO_ROOT;
  Vector3int local;
  getSubmapLocalPos(device, &local);
  // The z of the last position serves the service area test here; the stored case height comes
  // from mobileCaseHeight below.
  Vector3int first(mathTruncToInt32(xa * 1000.0f), mathTruncToInt32(ya * 1000.0f), local.z);
  Vector3int second(mathTruncToInt32(xb * 1000.0f), mathTruncToInt32(yb * 1000.0f), local.z);
  const bool noseCheck = p1mm->getLength2d() <= kNoseRadiusMm || p2mm->getLength2d() <= kNoseRadiusMm;
  const Vector3int* chosen = nullptr;
  // Two circles give two mirror-image points, and the service area decides between them. While the
  // submap is not frozen, a device that is not a mobile takes the first root without having to be
  // inside; the second root has to be inside in any case.
  if (isInServiceAreaExt(&first, noseCheck) || (!isFrozen() && !device->isNimbet())) {
    chosen = &first;
  } else if (isInServiceAreaExt(&second, noseCheck)) {
    chosen = &second;
  } else {
    return BILAT_NO_ROOT;
  }
  posCase& cs = *getSubmapPosCase(caseIndex);
  cs.x = static_cast<float>(chosen->x);
  cs.y = static_cast<float>(chosen->y);
  cs.h = static_cast<float>(mobileCaseHeight(device));
  cs.heightOk = false;
  cs.mask = quad_absense_mask;
  cs.address[0] = s1->address;
  cs.address[1] = s2->address;
  cs.address[2] = 0;
  return BILAT_OK;
}

// ---- three and four beacons -----------------------------------------------------------

namespace {

// The ranges (m) of a triple, through rangeOf(member, &range), and the members' current
// positions (m); false when rangeOf reports an unknown member.
template <typename F>
bool gatherTriple(const Submap& submap, SubmapDevice* const s[3], float r[3], P3f p[3], F rangeOf) {
  // The ranges and positions keep the order of s, and the solvers rely on index i meaning the same
  // beacon in both arrays.
  for (uint8_t i = 0; i < 3; i++) {
    if (!rangeOf(s[i], &r[i])) return false;
    p[i] = metres(submap.getMapPosCaseLocation(s[i]));
  }
  return true;
}

void setMaxRangeOfTriple(const float r[3]) {
  float rmax = r[0] > r[1] ? r[0] : r[1];
  rmax = r[2] > rmax ? r[2] : rmax;
  // Converted from metres back to millimetres. Each solved triple overwrites the value, so it ends
  // up describing the last one solved.
  submapCalc.max_r_tmp = rmax * 1000.0f;
}

}  // namespace

bool Submap::trilaterateToDeviceCase2D(uint8_t case_ind, Device* device, SubmapDevice* sdev1, SubmapDevice* sdev2,
                                       SubmapDevice* sdev3) {
  SubmapDevice* s[3] = {sdev1, sdev2, sdev3};
  float r[3];
  P3f p[3];
  // The range is read before the null test because get2dRange accepts a null member and returns 0;
  // the false result then ends the case.
  const bool known = gatherTriple(*this, s, r, p, [&](SubmapDevice* m, float* range) {
    Device* member = router.findDevice(m->address);
    *range = get2dRangeMeters(device, member);
    return member != nullptr;
  });
  if (!known) return false;
  // c and e come from subtracting neighbouring circle equations, which cancels the squares and
  // leaves two linear ones: 2 (P2 - P1) . X = c and 2 (P3 - P2) . X = e. Example: beacons (0, 0),
  // (4, 0), (0, 3) and squared ranges 2, 10, 5 give c = 8, e = -2 and B = 48, so x = 48 / 48 = 1;
  // H is 0, so y = (-16 + 64) / 48 = 1.
  const float c = sq(r[0]) - sq(r[1]) + (sq(p[1].x) - sq(p[0].x)) + (sq(p[1].y) - sq(p[0].y));
  const float e = sq(r[1]) - sq(r[2]) + (sq(p[2].x) - sq(p[1].x)) + (sq(p[2].y) - sq(p[1].y));
  const float B = 4.0f * ((p[1].x - p[2].x) * (p[1].y - p[0].y) - (p[0].x - p[1].x) * (p[2].y - p[1].y));
  // Beacons nearly in one line cannot fix both coordinates. The negated comparison also rejects a
  // NaN determinant, which a plain "less than" would let through.
  if (!(std::fabs(B) >= kMin2dDeterminant)) return false;
  const float x = (2.0f * c * (p[2].y - p[1].y) - 2.0f * e * (p[1].y - p[0].y)) / B;
  const float H = 2.0f * (p[1].y - p[0].y);
  // With the first two beacons on one line of y (the base and the second beacon of
  // every build) y comes from the other equation, by Cramer's rule.
  const float y = std::fabs(H) >= kMin2dDeterminant
                      ? (c + 2.0f * x * (p[0].x - p[1].x)) / H
                      : (2.0f * (p[1].x - p[0].x) * e - 2.0f * (p[2].x - p[1].x) * c) / B;
  if (!allFinite({x, y})) return false;
  setMaxRangeOfTriple(r);
  Vector3int predicted;
  getSubmapLocalPos(device, &predicted);
  posCase& cs = *getSubmapPosCase(case_ind);
  cs.x = x * 1000.0f;
  cs.y = y * 1000.0f;
  // The height is the predicted one, not a solution, so heightOk stays false and mergeCases leaves
  // it out of the height average.
  cs.h = static_cast<float>(predicted.z);
  cs.heightOk = false;
  setDistancesTrustCoef3(case_ind, s[0]->address, s[1]->address, s[2]->address);
  return true;
}

bool Submap::trilaterateToDeviceCase3D(uint8_t case_ind, Device* device, SubmapDevice* sdev1, SubmapDevice* sdev2,
                                       SubmapDevice* sdev3) {
  SubmapDevice* s[3] = {sdev1, sdev2, sdev3};
  float r[3];
  P3f p[3];
  // The result can be ignored because this lambda returns true for each member.
  gatherTriple(*this, s, r, p, [&](SubmapDevice* m, float* range) {
    *range = static_cast<float>(device->get3dRangeA(m->address)) / 1000.0f;
    return true;
  });
  const P3f a{p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
  const P3f b{p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
  // n is the cross product a x b, normal to the beacons' plane, with a length of twice the
  // triangle's area.
  const P3f n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  if (!(sq(n.x) + sq(n.y) + sq(n.z) >= kMinNormal2)) return false;
  auto norm2 = [](const P3f& v) { return sq(v.x) + sq(v.y) + sq(v.z); };
  // Fixed storage on the stack: no heap allocation in the per-cycle solve.
  float aData[9] = {}, rhsData[3] = {}, xData[3] = {};
  Matrix A(3, 3, aData);
  // The first two rows are differences of sphere equations, the third keeps the solution in the
  // beacons' plane. Their solution x0 is the foot of the perpendicular from the transmitter to
  // that plane.
  A(0, 0) = 2.0f * b.x;
  A(0, 1) = 2.0f * b.y;
  A(0, 2) = 2.0f * b.z;
  A(1, 0) = 2.0f * a.x;
  A(1, 1) = 2.0f * a.y;
  A(1, 2) = 2.0f * a.z;
  A(2, 0) = n.x;
  A(2, 1) = n.y;
  A(2, 2) = n.z;
  Matrix rhs(3, 1, rhsData);
  rhs(0, 0) = sq(r[0]) - sq(r[1]) + norm2(p[1]) - norm2(p[0]);
  rhs(1, 0) = sq(r[0]) - sq(r[2]) + norm2(p[2]) - norm2(p[0]);
  rhs(2, 0) = n.x * p[0].x + n.y * p[0].y + n.z * p[0].z;
  Matrix x0m(3, 1, xData);
  if (!A.inverse() || !A.dotInto(rhs, x0m)) return false;
  const P3f x0{x0m(0, 0), x0m(1, 0), x0m(2, 0)};
  // By Pythagoras this is the squared distance of the transmitter from the plane. A negative value
  // means the spheres have no common point, and unlike the two-circle solve no range is stretched.
  const float dr2 = sq(r[0]) - (sq(p[0].x - x0.x) + sq(p[0].y - x0.y) + sq(p[0].z - x0.z));
  if (!(dr2 >= 0.0f)) return false;
  const float r12 = dist3(p[0], p[1]);
  const float r23 = dist3(p[1], p[2]);
  const float r13 = dist3(p[0], p[2]);
  const float hp = (r12 + r23 + r13) / 2.0f;
  // Heron's formula gives the squared area; twice the area is |n|, so k * n has exactly the length
  // sqrt(dr2). Example: beacons (0, 0, 0), (4, 0, 0), (0, 3, 0) and squared ranges 6, 14, 9 give
  // x0 = (1, 1, 0), n = (0, 0, -12), dr2 = 4, s2 = 36 and k = 2 / 12, so plus is (1, 1, -2) and
  // minus is (1, 1, 2).
  const float s2 = (hp - r12) * hp * (hp - r13) * (hp - r23);
  if (!(s2 > 0.0f)) return false;
  const float k = std::sqrt(dr2) / (2.0f * std::sqrt(s2));
  const P3f plus{x0.x + k * n.x, x0.y + k * n.y, x0.z + k * n.z};
  const P3f minus{x0.x - k * n.x, x0.y - k * n.y, x0.z - k * n.z};
  // Beacons on top: the transmitter is below them; otherwise above (ties: the second).
  const bool takePlus = isBeaconsUp() ? plus.z < minus.z : plus.z > minus.z;
  const P3f& sol = takePlus ? plus : minus;
  if (!allFinite({sol.x, sol.y, sol.z})) return false;
  posCase& cs = *getSubmapPosCase(case_ind);
  cs.x = sol.x * 1000.0f;
  cs.y = sol.y * 1000.0f;
  cs.h = sol.z * 1000.0f;
  cs.heightOk = true;
  setDistancesTrustCoef3(case_ind, s[0]->address, s[1]->address, s[2]->address);
  setMaxRangeOfTriple(r);
  return true;
}

bool Submap::trilaterateAnyOrder3D(uint8_t case_ind, Device* device, SubmapDevice* s1, SubmapDevice* s2,
                                   SubmapDevice* s3) {
  // Each attempt takes another beacon as the origin of the equations. The geometry is the same, so
  // a retry helps where rounding or the matrix inversion made an order fail. A failed attempt
  // writes nothing to the slot.
  return trilaterateToDeviceCase3D(case_ind, device, s1, s2, s3) ||
         trilaterateToDeviceCase3D(case_ind, device, s2, s1, s3) ||
         trilaterateToDeviceCase3D(case_ind, device, s3, s1, s2);
}

bool Submap::trilaterateToDeviceCase(uint8_t case_ind, Device* device, uint8_t localIndex1, uint8_t localIndex2,
                                     uint8_t localIndex3, uint8_t /*localIndex4*/, uint8_t quad_absense_mask) {
  SubmapDevice* s1 = getSubmapDevice(localIndex1);
  SubmapDevice* s2 = getSubmapDevice(localIndex2);
  SubmapDevice* s3 = getSubmapDevice(localIndex3);
  if (!device || !s1 || !s2 || !s3 || s1->address == 255 || s2->address == 255 || s3->address == 255) return false;
  const bool ok = isDeviceMode3d(device) ? trilaterateAnyOrder3D(case_ind, device, s1, s2, s3)
                                         : trilaterateToDeviceCase2D(case_ind, device, s1, s2, s3);
  // The solvers do not set the mask themselves, so a slot's mask is valid once this function has
  // returned true.
  if (ok) getSubmapPosCase(case_ind)->mask = quad_absense_mask;
  return ok;
}

namespace {

// The case that takes the prediction into account: each case weighs trust / (d^2 + 1),
// d being its distance in mm to the predicted position, which in practice picks the
// case nearest the last fix.
Vector3f mergeCases(uint8_t n, const Vector3int& predicted) {
  double wsum = 0.0;
  double wsumH = 0.0;
  double sx = 0.0;
  double sy = 0.0;
  double sh = 0.0;
  for (uint8_t i = 0; i < n; i++) {
    const posCase& c = devPosCases[i];
    // The differences are squared in double, and the 1 added to ds below avoids a division by zero
    // when a case hits the prediction. Example: trust 0.5 at 100 mm weighs about 5e-5 and trust 1
    // at 1000 mm about 1e-6, so the nearer case gets some 98 % of the result.
    double ds = (static_cast<double>(predicted.x) - c.x) * (predicted.x - c.x) +
                (static_cast<double>(predicted.y) - c.y) * (predicted.y - c.y);
    if (c.heightOk) ds += (static_cast<double>(predicted.z) - c.h) * (predicted.z - c.h);
    const double w = c.distancesTrustCoef / (ds + 1.0);
    wsum += w;
    sx += c.x * w;
    sy += c.y * w;
    if (c.heightOk) {
      wsumH += w;
      sh += c.h * w;
    }
  }
  if (wsum != 0.0) {
    // Height has its own weight sum because planar cases carry no computed height; with none
    // computed the predicted z is kept.
    const double z = wsumH != 0.0 ? sh / wsumH : static_cast<double>(predicted.z);
    return Vector3f(static_cast<float>(sx / wsum), static_cast<float>(sy / wsum), static_cast<float>(z));
  }
  Vector3f mean;
  // Plain mean for when every weight is 0. trilaterateToDevice does not get here, since it returns
  // early unless the best trust is above 0.
  for (uint8_t i = 0; i < n; i++) mean.add(devPosCases[i].x / n, devPosCases[i].y / n, devPosCases[i].h / n);
  return mean;
}

}  // namespace

bool Submap::trilaterateToDevice(Device* device) {
  submapCalc.resetMaxR();
  if (!device || devicesList.currentCount < 2 || device->isPosCalculatedCurrentSubmap()) return false;
  uint8_t m[4];
  uint8_t valid = 0;
  uint8_t start = 0;
  for (uint8_t k = 0; k < 4; k++) {
    const uint8_t pos = getRangedPositionedShuffledIndex(device, start);
    // Once the search fails, start stays at 255, so the remaining entries of m are filled with 255
    // too.
    start = pos == 255 ? 255 : static_cast<uint8_t>(pos + 1);
    m[k] = getShuffledIndex(pos);
    valid += m[k] != 255;
  }
  if (valid < 2) return false;
  // Every triple of the (up to) four beacons; the mask names the beacon left out.
  static const uint8_t kTriples[4][5] = {{0, 1, 2, 3, 16}, {3, 1, 2, 0, 2}, {0, 3, 2, 1, 4}, {0, 1, 3, 2, 8}};
  uint8_t n = 0;
  for (const auto& t : kTriples) {
    // n advances on success alone, so solved cases fill slots 0 to n - 1 without gaps and a failed
    // triple's slot is reused. A slot number therefore does not tell the triple; the mask does, as
    // 2 shifted left by the place in m left out.
    if (trilaterateToDeviceCase(n, device, m[t[0]], m[t[1]], m[t[2]], m[t[3]], t[4])) n++;
  }
  // With trust checking off, the first solved triple is written with full trust, with no merging
  // and no flagging of beacons.
  if (dontCheckTrustCoef) {
    if (n == 0) return false;
    writeCase(device, devPosCases[0], 1.0f);
    return true;
  }
  Vector3int predicted;
  getSubmapLocalPos(device, &predicted);
  if (n == 0) return false;
  uint8_t best = 0;
  for (uint8_t i = 1; i < n; i++) {
    if (devPosCases[i].distancesTrustCoef > devPosCases[best].distancesTrustCoef) best = i;
  }
  const float bestTrust = devPosCases[best].distancesTrustCoef;
  if (!(bestTrust > 0.0f)) return false;
  const float minTrust = saveable_data_cflash.router_saveable.minUsSignalQuality / 100.0f;
  for (uint8_t i = 0; i < n; i++) {
    // Zeroing has to come before the flagging and the merge, as both treat 0 as rejected. The best
    // case is exempt, so one survives even under the limit. Example: a setting of 30 gives 0.3,
    // and of the trusts 0.8, 0.5 and 0.2 the last is dropped.
    if (i != best && devPosCases[i].distancesTrustCoef < minTrust) devPosCases[i].distancesTrustCoef = 0.0f;
  }
  setNotTrustedDevicesFlags(n);
  const Vector3f pos = mergeCases(n, predicted);
  // Clears the x and y that earlier positionings left in the unused slots; their other fields keep
  // the old values.
  for (uint8_t i = n; i < SUBMAP_POS_CASES; i++) devPosCases[i].x = devPosCases[i].y = 0.0f;
  device->addCoordVariant3D(mathTruncToInt32(pos.x), mathTruncToInt32(pos.y), mathTruncToInt32(pos.z), bestTrust);
  return true;
}

// ---- temperature scale and averages ------------------------------------------------------

void Submap::updateTemperDistanceScaleCoef(const uint32_t* darr, uint8_t n) {
  if (!darr || devicesList.currentCount < 2) return;
  Device* first = getDevice(getCalibratingBeaconIndex(0));
  Device* second = getDevice(getCalibratingBeaconIndex(1));
  if (!first || !second || !first->isActiveVisible() || !second->isActiveVisible()) return;
  uint32_t dsrc = first->get3dRange(second, 0);
  // The measured range is the reference, with the distance between the stored positions as a
  // substitute. Without either there is nothing to divide by, and the old coefficient stays in
  // force.
  if (dsrc == 0) dsrc = first->getPosDistance(second);
  if (dsrc == 0) return;
  uint32_t v[16];
  uint8_t count = 0;
  for (uint8_t i = 0; i < n && count < 16; i++) {
    const float ratio = static_cast<float>(darr[i]) / static_cast<float>(dsrc);
    if (darr[i] == 0 || ratio < kTemperRatioMin || ratio > kTemperRatioMax) continue;
    uint8_t j = count++;
    // Insertion sort keeps v ordered as samples arrive, ready for the median. Example: a reference
    // of 10000 with samples 10100, 9900, 12000 and 10300 drops 12000 (ratio 1.2), leaves 9900,
    // 10100, 10300 and gives a coefficient of 1.01.
    for (; j > 0 && v[j - 1] > darr[i]; j--) v[j] = v[j - 1];
    v[j] = darr[i];
  }
  if (count == 0) return;
  const float median = (count & 1) ? static_cast<float>(v[count / 2])
                                   : (static_cast<float>(v[count / 2 - 1]) + static_cast<float>(v[count / 2])) / 2.0f;
  const float k = median / static_cast<float>(dsrc);
  if (k < kTemperRatioMin || k > kTemperRatioMax) return;
  temperDistanceScaleCoef = k;
  temperDistanceScaleCoefUpdated = true;
}

namespace {

// Mean of distanceTo(member) over the awake members where it is above 5 mm; the count
// of such members goes to *n.
template <typename F>
float meanAwakeDistance(const Submap& submap, uint8_t* n, F distanceTo) {
  double sum = 0.0;
  *n = 0;
  for (uint8_t i = 0; i < submap.getDevicesCount(); i++) {
    Device* d = submap.getDevice(i);
    if (!d || d->activity_mode == amSleeping) continue;
    const int64_t r = distanceTo(d);
    // Also drops members without a measured range, whose distance is 0 and would pull the mean
    // down.
    if (r <= static_cast<int64_t>(kMinAverageDistanceMm)) continue;
    sum += static_cast<double>(r);
    (*n)++;
  }
  return *n == 0 ? kNoAverageDistance : static_cast<float>(sum / *n);
}

}  // namespace

float Submap::getAverageDistanceToBeacons(Vector3int* pointGlobal) {
  if (!pointGlobal) return kNoAverageDistance;
  uint8_t n = 0;
  return meanAwakeDistance(*this, &n, [&](Device* d) { return pointGlobal->distance(&d->map_data.posGlobal.posMm); });
}

float Submap::getAverageMeasuredDistanceToBeacons(Device* device) {
  if (!device) return kNoAverageDistance;
  uint8_t n = 0;
  const float mean = meanAwakeDistance(*this, &n, [&](Device* d) { return static_cast<int64_t>(device->get3dRange(d, 0)); });
  // A single measured distance is not accepted as an average, whereas getAverageDistanceToBeacons
  // is content with one member.
  return n < 2 ? kNoAverageDistance : mean;
}
