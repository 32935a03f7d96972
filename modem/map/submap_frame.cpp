// The submap's frame: plane to global and back, turning, tilting, mirroring, keeping
// the origin on the base beacon, holding a fixed beacon and re-joining linked submaps.
#include <cmath>
#include <cstdlib>

#include "map/map.h"
#include "Math/math_consts.h"
#include "map/submap.h"
#include "router/router.h"

// The held beacon and its plane position in mm; address 0 means none. One set serves all submaps,
// so findFixedBeacon on another submap replaces it.
uint8_t fixedSubmapBeaconAddress = 0;
int32_t fixedBeaconPosX = 0;
int32_t fixedBeaconPosY = 0;
// Backs the pointer that getMirrorPoints hands out for a centroid, so its next centroid, for
// whichever submap, overwrites this one.
Vector3int p_mirror_tmp(0, 0, 0);

namespace {

bool isAwake(const Device* d) { return d && d->activity_mode != amSleeping; }
bool isManuallyLocated(const Device* d) { return d && d->getDeviceFlag(DEV_FLAG_FIXED_BEACON_MASK); }

Vector3f toFloat(const Vector3int& v) {
  return Vector3f(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

Vector3int truncated(const Vector3f& v) { return Vector3int(mathTruncToInt32(v.x), mathTruncToInt32(v.y), mathTruncToInt32(v.z)); }

// Outline corners are 16-bit centimetres, so a coordinate beyond about 327 m sticks at the limit
// instead of wrapping to the opposite side.
int16_t clampCm(int32_t v) {
  if (v > INT16_MAX) return INT16_MAX;
  if (v < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(v);
}

bool isIdentity(const Quaternion& q) { return q.isZero(); }

Quaternion conjugateOf(const Quaternion& q) { return q.conjugate(); }

Quaternion hamilton(const Quaternion& a, const Quaternion& b) { return a.cross(&b); }

}  // namespace

// ---- conversions and member positions ------------------------------------------------

void Submap::plane2Global(const Vector3int* pointPlane, Vector3int* pointGlobal) const {
  Vector3f v = toFloat(*pointPlane);
  // Turn first, then add the base point: the rotation is about the plane's origin, and basePoint
  // is where that origin lies globally.
  if (!isIdentity(plane.q)) v = rotateVector(plane.q, v);
  *pointGlobal = truncated(Vector3f(v.x + static_cast<float>(basePoint.x), v.y + static_cast<float>(basePoint.y),
                                    v.z + static_cast<float>(basePoint.z)));
}

void Submap::global2Plane(const Vector3int* pointGlobal, Vector3int* pointPlane) const {
  // The reverse order of plane2Global: subtract the base point, then turn back. The conjugate
  // undoes a rotation only for a unit quaternion, the form setPlaneQuat stores. Both directions
  // drop fractions of a millimetre, so a round trip through a tilted plane need not be exact.
  Vector3f v(static_cast<float>(pointGlobal->x) - static_cast<float>(basePoint.x),
             static_cast<float>(pointGlobal->y) - static_cast<float>(basePoint.y),
             static_cast<float>(pointGlobal->z) - static_cast<float>(basePoint.z));
  if (!isIdentity(plane.q)) v = rotateVector(conjugateOf(plane.q), v);
  *pointPlane = truncated(v);
}

// Takes the device's global position as the truth and derives the member's plane position from it
// under the current basePoint and tilt. Returns null when the address is not a member or the
// router finds no device for it.
SubmapDevice* Submap::updateDeviceLocalPos(uint8_t addr) {
  SubmapDevice* sdev = findSubmapDevice(addr);
  Device* device = sdev ? router.findDevice(addr) : nullptr;
  if (!device) return nullptr;
  setUpdatedFlag();
  global2Plane(&device->map_data.posGlobal.posMm, &sdev->posMm);
  return sdev;
}

void Submap::recalcGlobalPosition1(SubmapDevice* sdev) {
  if (!sdev) return;
  if (Device* device = router.findDevice(sdev->address)) plane2Global(&sdev->posMm, &device->map_data.posGlobal.posMm);
}

// Has to follow a change of basePoint, plane.q or a member's posMm, otherwise the devices keep
// global positions from the old frame. Without option 0x01 plane positions are only read.
void Submap::recalcGlobalPositions(uint8_t options) {
  Map* map = router.getMap();
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    SubmapDevice* sdev = &devicesList.devices[i];
    if (sdev->address == 255) continue;
    if ((options & 0x01) && map->isInSubmapExcept(sdev->address, this, 1)) {
      // A frozen neighbour holds this beacon where it is: follow it instead.
      setUpdatedFlag();
      Device* device = router.findDevice(sdev->address);
      if (!device) return;
      global2Plane(&device->map_data.posGlobal.posMm, &sdev->posMm);
    } else {
      recalcGlobalPosition1(sdev);
    }
  }
}

void Submap::setDeviceLocation(Device* device, const tmap_position* mapPosCase, bool updGlobal) {
  if (!device || !mapPosCase) return;
  if (SubmapDevice* sdev = findSubmapDevice(device->address)) sdev->posMm = mapPosCase->posMm;
  tmap_position& global = device->map_data.posGlobal;
  // The state is copied even when updGlobal is false; the trust and the global coordinates then
  // keep their earlier values.
  global.mapPosState = mapPosCase->mapPosState;
  if (!updGlobal) return;
  global.trustPercents = mapPosCase->trustPercents;
  plane2Global(&mapPosCase->posMm, &global.posMm);
}

// ---- base point ------------------------------------------------------------------------

void Submap::moveServiceArea(int32_t dxMm, int32_t dyMm) {
  // The sum is formed in mm and cut to whole centimetres: a corner at 100 cm moved by 15 mm gives
  // 1015 / 10 = 101 cm.
  transformOutline([&](PolygonPoint& p) {
    p.xCm = clampCm((static_cast<int32_t>(p.xCm) * 10 + dxMm) / 10);
    p.yCm = clampCm((static_cast<int32_t>(p.yCm) * 10 + dyMm) / 10);
  });
}

// Plane positions stay as they are, so the whole submap slides by the change of its base point.
// The outline is stored in global coordinates and does not follow by itself; option 0x01 moves it
// too. False means the point was already there.
bool Submap::setBasePoint(int32_t x, int32_t y, int32_t z, uint8_t options) {
  if (basePoint.x == x && basePoint.y == y && basePoint.z == z) return false;
  setUpdatedFlag();
  const Vector3int old = basePoint;
  basePoint = Vector3int(x, y, z);
  recalcGlobalPositions(0);
  router.clearAxisConnection();
  if (options & 0x01) moveServiceArea(x - old.x, y - old.y);
  return true;
}

// Touches neither plane nor global positions, so the two agree with the new base point only after
// one of them is recomputed.
void Submap::setBasePointWithoutMove(Vector3int p) {
  setUpdatedFlag();
  basePoint = p;
}

void Submap::setBasePointWithoutMove_2d(Vector3int p) {
  setUpdatedFlag();
  basePoint = Vector3int(p.x, p.y, basePoint.z);
}

void Submap::basePoint_write(int32_t x, int32_t y, int32_t z) { basePoint = Vector3int(x, y, z); }

// Makes this member the origin while the beacons keep their global places. The plane positions are
// derived again from the globals, so those must be current on entry. Untilted, with base x 1000
// and the member at 300, the base becomes 1300 and the member 0.
void Submap::shiftToDevice(SubmapDevice* sdev) {
  if (!sdev) return;
  basePoint = Vector3int(basePoint.x + sdev->posMm.x, basePoint.y + sdev->posMm.y, basePoint.z);
  for (uint8_t i = 0; i < devicesList.currentCount; i++) updateDeviceLocalPos(devicesList.devices[i].address);
  setUpdatedFlag();
}

bool Submap::shiftToPoint(const Vector3int* posCur, const Vector3int* posNeeded, uint8_t rgpOptions) {
  const int32_t dx = posNeeded->x - posCur->x;
  const int32_t dy = posNeeded->y - posCur->y;
  const int32_t dz = posNeeded->z - posCur->z;
  // A difference of up to 2 mm on all three axes counts as being in place, so rounding alone does
  // not shift the submap. The false result lets shiftToRequiredPos try its other shared beacon.
  if (std::abs(dx) <= 2 && std::abs(dy) <= 2 && std::abs(dz) <= 2) return false;
  setUpdatedFlag();
  basePoint = Vector3int(basePoint.x + dx, basePoint.y + dy, basePoint.z + dz);
  recalcGlobalPositions(rgpOptions);
  return true;
}

void Submap::checkBasePoint() {
  SubmapDevice* base = firstListMember(prevMapCase.first_trilat.adr_base);
  if (!base) return;
  const Device* d = router.findDevice(base->address);
  if (!d || (d->activity_mode != amActiveVisible && d->activity_mode != amActiveLost)) return;
  if (base->posMm.x == 0 && base->posMm.y == 0) return;
  // The offset is copied because the loop below also changes the base member itself. The base
  // point gains what each member loses, so global places hold: with an x offset of 200 and no
  // tilt, 1000 + 700 becomes 1200 + 500.
  const Vector3int local(base->posMm.x, base->posMm.y, 0);
  Vector3int global(0, 0, 0);
  plane2Global(&local, &global);
  basePoint = global;
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    devicesList.devices[i].posMm.x -= local.x;
    devicesList.devices[i].posMm.y -= local.y;
  }
  setUpdatedFlag();
}

// ---- angle and tilt ----------------------------------------------------------------------

Vector3int Submap::turningCentre() const {
  Map* map = router.getMap();
  const uint8_t baseAdr = prevMapCase.first_trilat.adr_base;
  Vector3int centre(0, 0, 0);
  // The plane's origin is the pivot when the base is not a member or is itself in another submap.
  // Otherwise a member found in another submap takes over, the last one if there are several, so
  // that a turn leaves this joint in place.
  if (!firstListMember(baseAdr) || map->isInSubmapExcept(baseAdr, this, 0)) return centre;
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    const SubmapDevice& m = devicesList.devices[i];
    if (m.address != baseAdr && map->isInSubmapExcept(m.address, this, 0)) centre = m.posMm;
  }
  return centre;
}

bool Submap::setAngleXY(float angle, uint8_t options) {
  if (!std::isfinite(angle) || std::fabs(angle) > 1.0e6f) return false;
  // Compared in hundredths of a degree modulo a full turn: 370 against 10 gives 36000 % 36000 = 0,
  // and nothing is done. The limit above keeps the conversion to an integer in range.
  const int64_t a = static_cast<int64_t>(angle * 100.0f);
  const int64_t c = static_cast<int64_t>(angleXY * 100.0f);
  const int64_t r = (a - c) % 36000;
  if (r >= -1 && r <= 1) return false;
  setUpdatedFlag();
  const float dang = angle - angleXY;
  // Held by value, because the pivot may be a member's own position and the loop rewrites those
  // one after another.
  Vector3int centre = turningCentre();
  for (uint8_t i = 0; i < devicesList.currentCount; i++) devicesList.devices[i].posMm.rotateXY(dang, &centre);
  angleXY = angle;
  recalcGlobalPositions(0);
  if (options & 0x01) {
    // The outline is global, so its pivot must be converted as well. The corners are turned in mm
    // by the same dang as the members and then cut back to centimetres.
    Vector3int centreGlobal(0, 0, 0);
    plane2Global(&centre, &centreGlobal);
    transformOutline([&](PolygonPoint& p) {
      Vector3int v(p.xCm * 10, p.yCm * 10, 0);
      v.rotateXY(dang, &centreGlobal);
      p.xCm = clampCm(v.x / 10);
      p.yCm = clampCm(v.y / 10);
    });
  }
  router.clearAxisConnection();
  return true;
}

// Changes the stored direction only; members and outline are not turned to match.
void Submap::setAngleXYWithoutMove(float angle) {
  if (!std::isfinite(angle)) return;
  setUpdatedFlag();
  angleXY = angle;
}

float Submap::getAngleXYByMap() const {
  const SubmapDevice* base = firstListMember(prevMapCase.first_trilat.adr_base);
  const SubmapDevice* second = firstListMember(prevMapCase.first_trilat.adr_1);
  if (!base || !second || !isAwake(router.findDevice(base->address)) || !isAwake(router.findDevice(second->address))) {
    return SM_NO_ANGLE;
  }
  Vector3int b = base->posMm;
  Vector3int s = second->posMm;
  // Two beacons on the same spot give 0 / 0, which is not finite and ends as SM_NO_ANGLE.
  const int32_t d = b.distance2d(&s);
  const float x = static_cast<float>(s.x - b.x) / static_cast<float>(d);
  if (!std::isfinite(x)) return SM_NO_ANGLE;
  // The ratio is clamped because an integer distance can push it slightly past 1, where acos has
  // no value. acos covers only 0 to 180, so the sign of y picks the half: from (0, 0) to (3000,
  // -4000) the ratio is 0.6 and the result about -53.13 degrees.
  float ang = std::acos(x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x)) * MATH_RAD2DEG;
  if (s.y - b.y < 0) ang = -ang;
  return ang;
}

void Submap::updateAngleXY() {
  const float a = getAngleXYByMap();
  // Computed angles lie within -180 to 180, so a value above 100000 can only be SM_NO_ANGLE;
  // angleXY then keeps what it had.
  if (a > 100000.0f) return;
  setUpdatedFlag();
  angleXY = a;
}

void Submap::updateAngleXYFor2beaconsSubmap() {
  if (notSleepingDevicesCount() == 2) updateAngleXY();
}

bool Submap::setPlaneQuat(float w, float x, float y, float z, uint8_t options) {
  const float norm = std::sqrt(w * w + x * x + y * y + z * z);
  if (!std::isfinite(norm) || norm < 1.0e-6f) return false;
  setUpdatedFlag();
  // Must be taken before plane.q is overwritten, since the change of tilt is worked out from the
  // old one.
  const Quaternion qPrevInv = conjugateOf(plane.q);
  plane.q = Quaternion(w / norm, x / norm, y / norm, z / norm);
  // Linked submaps receive the same change of tilt, not the same tilt. Option 0x04 is added for
  // them, so they do not pass the change on: it reaches the directly listed submaps and cannot
  // bounce back.
  if (!(options & 0x04)) {
    const Quaternion qAdd = hamilton(qPrevInv, plane.q);
    Map* map = router.getMap();
    for (uint8_t i = 0; i < numIntersectedSubmaps; i++) {
      Submap* sm = map->findSubmapByID(intersectedSubmaps[i]);
      if (!sm || sm == this) continue;
      const Quaternion q = hamilton(sm->plane.q, qAdd);
      sm->setPlaneQuat(q.w, q.x, q.y, q.z, options | 0x04);
    }
  }
  recalcGlobalPositions(0);
  return true;
}

// Turns the submap about the line from p1 to p2. The base point swings around p1 here, then
// setPlaneQuat stores the combined tilt and recomputes the global positions. Points that nearly
// coincide give no axis and are refused before anything changes.
bool Submap::rotatePlane(const Vector3f* p1, const Vector3f* p2, float angle, uint8_t options) {
  const Vector3f axis(p2->x - p1->x, p2->y - p1->y, p2->z - p1->z);
  const float len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  if (!std::isfinite(len) || len < 1.0e-6f || !std::isfinite(angle)) return false;
  setUpdatedFlag();
  const Quaternion qRot(axis, angle);
  const Vector3f v = rotateVector(qRot, Vector3f(static_cast<float>(basePoint.x) - p1->x,
                                                 static_cast<float>(basePoint.y) - p1->y,
                                                 static_cast<float>(basePoint.z) - p1->z));
  basePoint = truncated(Vector3f(v.x + p1->x, v.y + p1->y, v.z + p1->z));
  Quaternion q = qRot;
  // Quaternion products depend on their order: option 0x08 puts the new turn to the left of the
  // current tilt, and without it the turn goes to the right.
  if (!isIdentity(plane.q)) q = (options & 0x08) ? hamilton(qRot, plane.q) : hamilton(plane.q, qRot);
  return setPlaneQuat(q.w, q.x, q.y, q.z, options);
}

// Tilts are compared exactly, with no tolerance, and an untilted plane matches only another
// untilted one. shiftToRequiredPos2 refuses to join submaps that differ here.
bool Submap::samePlane(const SubmapPlane* other) const {
  const bool mine = isIdentity(plane.q);
  const bool theirs = isIdentity(other->q);
  if (mine || theirs) return mine == theirs;
  return plane.q.w == other->q.w && plane.q.x == other->q.x && plane.q.y == other->q.y && plane.q.z == other->q.z;
}

// ---- mirroring ---------------------------------------------------------------------------

void Submap::getMirrorPoints(Vector3int** p1, Vector3int** p2) {
  *p1 = nullptr;
  *p2 = nullptr;
  const uint8_t n = devicesList.currentCount;
  if (n < 2) return;
  // Two members define the mirror line themselves, and the pointers lead into the device list.
  // With more members only the centroid is returned and p2 stays null, which makes mirrorLine take
  // its direction from angleXY.
  if (n == 2) {
    *p1 = &devicesList.devices[0].posMm;
    *p2 = &devicesList.devices[1].posMm;
    return;
  }
  // Summed in 64 bits, as several int32 coordinates can exceed 32 bits before the division.
  int64_t sx = 0;
  int64_t sy = 0;
  for (uint8_t i = 0; i < n; i++) {
    sx += devicesList.devices[i].posMm.x;
    sy += devicesList.devices[i].posMm.y;
  }
  p_mirror_tmp = Vector3int(static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n), 0);
  *p1 = &p_mirror_tmp;
}

// The mirror line as a point and a direction, copied before any member moves.
bool Submap::mirrorLine(Vector3int* base, float* ang, Vector3int** p1, Vector3int** p2) {
  getMirrorPoints(p1, p2);
  *base = *p1 ? **p1 : Vector3int(0, 0, 0);
  *ang = angleXY;
  // Without a second point the direction stays angleXY. With fewer than two members the line runs
  // through the plane's origin. Two members on the same spot give no direction, so the mirroring
  // is refused.
  if (!*p2) return true;
  if ((*p1)->x == (*p2)->x && (*p1)->y == (*p2)->y) return false;
  *ang = (*p1)->angleXYdir(*p2);
  return std::isfinite(*ang);
}

// With exec false only the flag changes, which is how updateStartAddr uses it. With exec true the
// plane positions are reflected too, but the devices' global positions stay until
// recalcGlobalPositions runs. The line is checked before any write, so a refusal leaves everything
// as it was.
bool Submap::setMirrored(bool m, bool exec) {
  if (m == mirrored) return true;
  Vector3int base(0, 0, 0);
  float ang = 0.0f;
  Vector3int* p1 = nullptr;
  Vector3int* p2 = nullptr;
  if (exec && !mirrorLine(&base, &ang, &p1, &p2)) return false;
  setUpdatedFlag();
  if (exec) {
    for (uint8_t i = 0; i < devicesList.currentCount; i++) {
      SubmapDevice& sdev = devicesList.devices[i];
      if (sdev.address == 255) continue;
      sdev.posMm.mirror(ang, &base);
      if (Device* device = router.findDevice(sdev.address)) device->map_data.usb_transmit_needed = true;
    }
  }
  mirrored = m;
  return true;
}

bool Submap::mirrorServiceZone() {
  Vector3int base(0, 0, 0);
  float ang = 0.0f;
  Vector3int* p1 = nullptr;
  Vector3int* p2 = nullptr;
  if (!mirrorLine(&base, &ang, &p1, &p2)) return false;
  setUpdatedFlag();
  transformOutline([&](PolygonPoint& p) {
    // The mirror line is in plane coordinates, so each corner is brought to mm relative to the
    // base point and back afterwards: with base x 2000, a corner at 250 cm is mirrored as 500 mm.
    Vector3int v(p.xCm * 10 - basePoint.x, p.yCm * 10 - basePoint.y, 0);
    v.mirror(ang, &base);
    p.xCm = clampCm((v.x + basePoint.x) / 10);
    p.yCm = clampCm((v.y + basePoint.y) / 10);
  });
  return true;
}

// Reflects across the plane's own x axis, whatever angleXY is, and leaves the mirrored flag alone.
void Submap::mirrorZeroY() {
  setUpdatedFlag();
  for (uint8_t i = 0; i < devicesList.currentCount; i++) devicesList.devices[i].posMm.y = -devicesList.devices[i].posMm.y;
  recalcGlobalPositions(0);
  // The corners reflect about the base point's y: at 5000 mm, a corner at 620 cm goes to 1000 -
  // 620 = 380 cm. The direction reverses with it, 30 degrees becoming 330.
  transformOutline([&](PolygonPoint& p) { p.yCm = clampCm(2 * (basePoint.y / 10) - p.yCm); });
  angleXY = 360.0f - angleXY;
  router.clearAxisConnection();
}

// ---- origin on the base beacon, start beacon ---------------------------------------------

uint8_t* Submap::firstListEntry(uint8_t i) {
  // Slot 0 is the base and 1 to 3 are the beacons after it. The result points into prevMapCase, so
  // callers write through it, and the mask keeps the index inside the array.
  tdevices_trilaterated& f = prevMapCase.first_trilat;
  uint8_t* entries[4] = {&f.adr_base, &f.adr_1, &f.adr_2, &f.adr_3};
  return entries[i & 3];
}

SubmapDevice* Submap::firstListMember(uint8_t adr) const {
  // 0 marks an empty slot and is not looked up as an address.
  return adr == 0 ? nullptr : findSubmapDevice(adr);
}

bool Submap::isInFirstList(uint8_t adr) const {
  const tdevices_trilaterated& f = prevMapCase.first_trilat;
  return f.adr_base == adr || f.adr_1 == adr || f.adr_2 == adr || f.adr_3 == adr;
}

void Submap::removeFromFirstList(uint8_t adr) {
  for (uint8_t i = 0; i < 4; i++) {
    if (*firstListEntry(i) == adr) *firstListEntry(i) = 0;
  }
}

// Makes the base and second slots name present members, then puts the origin on the base. A
// missing base is replaced by the first list entry, a missing second by the first member that is
// not the base.
void Submap::adjustSubmapPositionToBeacons() {
  if (devicesList.currentCount == 0) return;
  tdevices_trilaterated& f = prevMapCase.first_trilat;
  SubmapDevice* base = firstListMember(f.adr_base);
  if (!base) {
    base = &devicesList.devices[0];
    // The address leaves its old slot before it is written as base; the other way round, this call
    // would clear the new base as well.
    removeFromFirstList(base->address);
    f.adr_base = base->address;
  }
  if (devicesList.currentCount > 1) {
    bool haveSecond = firstListMember(f.adr_1) != nullptr;
    if (!haveSecond) {
      if (SubmapDevice* other = devicesList.getAnother(f.adr_base)) {
        removeFromFirstList(other->address);
        f.adr_1 = other->address;
        haveSecond = true;
      }
    }
    if (haveSecond) updateAngleXY();
  }
  shiftToDevice(base);
}

void Submap::updateFirstListIfNeeded() {
  // Slots of departed members are emptied first. The repair then runs only if some member has no
  // slot, which is bound to happen with five or more members, as there are four slots.
  for (uint8_t i = 0; i < 4; i++) {
    uint8_t* e = firstListEntry(i);
    if (*e != 0 && !devicesList.isInList(*e)) *e = 0;
  }
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    if (!isInFirstList(devicesList.devices[i].address)) {
      adjustSubmapPositionToBeacons();
      return;
    }
  }
}

void Submap::updateStartAddr(bool manualChangeStart) {
  tdevices_trilaterated& f = prevMapCase.first_trilat;
  const uint8_t start = trilaterationStartAdr;
  if (start == 0 || !isInFirstList(start) || f.adr_base == start) return;
  SubmapDevice* sdev = findSubmapDevice(start);
  if (!sdev) return;
  const SubmapBeaconsList shared = router.getMap()->getCommonDevicesInAnotherSubmaps(this, 0);
  // With three or more members and at least two of them shared, the base is not changed.
  if (devicesList.currentCount > 2 && shared.num > 1) return;
  // With no shared beacon, a manual change slides the submap so that the new start beacon lands on
  // the old base point: untilted, base x 1000 and the beacon at 400 give 600, and 600 + 400 =
  // 1000.
  if (manualChangeStart && shared.num == 0) {
    setBasePoint(basePoint.x - sdev->posMm.x, basePoint.y - sdev->posMm.y, basePoint.z, 1);
  }
  const uint8_t old = f.adr_base;
  f.adr_base = start;
  // The old base takes the slot the start beacon leaves, so no address is lost or doubled: base 5
  // and second 7 become base 7 and second 5.
  for (uint8_t i = 1; i < 4; i++) {
    if (*firstListEntry(i) == start) *firstListEntry(i) = old;
  }
  shiftToDevice(findSubmapDevice(start));
  updateAngleXY();
  // List order follows the slots, base at index 0 and second at 1. The second is looked up after
  // the first move, because that swap may have put it elsewhere.
  moveDeviceToIndex(findSubmapDevice(start), 0);
  if (SubmapDevice* second = firstListMember(f.adr_1)) moveDeviceToIndex(second, 1);
  // Exchanging the base with the second or third beacon reverses the turning sense of base, second
  // and third. The beacons have not moved, so the flag changes without mirroring them.
  setMirrored(!mirrored, false);
}

void Submap::moveDeviceToIndex(SubmapDevice* sdev, uint8_t ind) {
  if (!sdev || ind >= devicesList.currentCount) return;
  // The index comes from pointer subtraction, so sdev must point into this list. The two entries
  // swap contents, and a pointer held to either one then names the other member.
  const uint8_t cur = static_cast<uint8_t>(sdev - devicesList.devices);
  if (cur >= devicesList.currentCount || cur == ind) return;
  const SubmapDevice tmp = devicesList.devices[ind];
  devicesList.devices[ind] = devicesList.devices[cur];
  devicesList.devices[cur] = tmp;
}

// ---- fixed beacon ------------------------------------------------------------------------

void Submap::setFixedBeacon(SubmapDevice* sdev) {
  fixedSubmapBeaconAddress = sdev->address;
  fixedBeaconPosX = sdev->posMm.x;
  fixedBeaconPosY = sdev->posMm.y;
}

// Records which member is to stay in place, and where it is now; shiftToFixedBeacon uses that
// after the members have moved. A manually located member comes first, otherwise a member that
// links to a chain containing one.
void Submap::findFixedBeacon() {
  fixedSubmapBeaconAddress = 0;
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    if (isManuallyLocated(getDevice(i))) {
      setFixedBeacon(&devicesList.devices[i]);
      return;
    }
  }
  Map* map = router.getMap();
  map->clearSubmapSearchFlags();
  // Marks this submap as visited, so that a chain cannot lead back through it.
  searchAlreadyProcessed = true;
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    const uint8_t addr = devicesList.devices[i].address;
    if (addr == 255) continue;
    uint8_t ids[4];
    getDeviceSubmaps(addr, ids);
    for (uint8_t other : ids) {
      if (other == id || other == 255) continue;
      Submap* sm = map->findSubmapByID(other);
      if (sm && sm->findFixedBeaconInChain()) {
        // The member held is the one shared with the neighbour, since the fixed beacon found
        // further along may not belong to this submap.
        setFixedBeacon(&devicesList.devices[i]);
        return;
      }
    }
  }
}

// Depth-first search through linked submaps. The visited flags must be cleared before a new
// search; each submap is then searched at most once, so rings of links end. Null can therefore
// also mean that this submap was already searched.
Device* Submap::findFixedBeaconInChain() {
  if (searchAlreadyProcessed) return nullptr;
  searchAlreadyProcessed = true;
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    Device* d = getDevice(i);
    if (isManuallyLocated(d)) return d;
  }
  Map* map = router.getMap();
  for (uint8_t i = 0; i < numIntersectedSubmaps; i++) {
    Submap* sm = intersectedSubmaps[i] == id ? nullptr : map->findSubmapByID(intersectedSubmaps[i]);
    if (!sm || sm->searchAlreadyProcessed) continue;
    if (Device* d = sm->findFixedBeaconInChain()) return d;
  }
  return nullptr;
}

void Submap::shiftToFixedBeacon() {
  if (fixedSubmapBeaconAddress == 0) return;
  const SubmapDevice* sdev = findSubmapDevice(fixedSubmapBeaconAddress);
  if (!sdev) return;
  // Cancels the beacon's move within the plane: recorded at x 1200 and now at 1500, it takes a
  // base of 4000 to 3700, and both sums are 5200. Only basePoint changes here, not the stored
  // global positions.
  basePoint = Vector3int(basePoint.x + fixedBeaconPosX - sdev->posMm.x, basePoint.y + fixedBeaconPosY - sdev->posMm.y,
                         basePoint.z);
}

// Counts distinct fixed beacons: those in this submap, plus the first one found along each chain
// leaving it. Visited flags are not cleared between chains, so a submap reached by two routes is
// searched once.
uint8_t Submap::fixedBeaconChainsCount() {
  router.clearAllDevicesTempFlag();
  Map* map = router.getMap();
  map->clearSubmapSearchFlags();
  searchAlreadyProcessed = true;
  uint8_t count = 0;
  auto countOnce = [&count](Device* d) {
    // The temporary mark keeps a beacon that is both a member here and found through a chain from
    // counting twice.
    if (!d || d->getDeviceFlag(DEV_FLAG_TEMP_MARK)) return;
    count++;
    d->setDeviceFlag(DEV_FLAG_TEMP_MARK, true);
  };
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    Device* d = getDevice(i);
    if (!d) continue;
    if (isManuallyLocated(d)) countOnce(d);
    uint8_t ids[4];
    getDeviceSubmaps(d->address, ids);
    for (uint8_t other : ids) {
      if (other == id || other == 255) continue;
      if (Submap* sm = map->findSubmapByID(other)) countOnce(sm->findFixedBeaconInChain());
    }
  }
  return count;
}

// ---- joining -----------------------------------------------------------------------------

void Submap::reconnectIntersectedSubmapsNotCycled(float prevAngleXY) {
  // The flags are not cleared here, so the caller must do that before starting. Marking each
  // submap on entry ends the recursion on rings of links.
  searchAlreadyProcessed = true;
  Map* map = router.getMap();
  for (uint8_t i = 0; i < numIntersectedSubmaps; i++) {
    if (intersectedSubmaps[i] == id) continue;
    Submap* sm = map->findSubmapByID(intersectedSubmaps[i]);
    if (!sm || sm->searchAlreadyProcessed || sm->anyNotUpdatedRanges()) continue;
    // Saved before the shift, which may turn sm: the next level needs the old angle to work out
    // how far sm turned.
    const float a = sm->angleXY;
    sm->shiftToRequiredPos2(this, prevAngleXY);
    sm->reconnectIntersectedSubmapsNotCycled(a);
  }
}

void Submap::shiftToRequiredPos2(Submap* submapSrc, float prevAngleXY) {
  if (!submapSrc || !samePlane(&submapSrc->plane)) return;
  uint8_t matches = 0;
  uint8_t sharedAdr = 255;
  for (uint8_t i = 0; i < devicesList.currentCount && matches < 2; i++) {
    for (uint8_t j = 0; j < submapSrc->devicesList.currentCount && matches < 2; j++) {
      if (devicesList.devices[i].address != submapSrc->devicesList.devices[j].address) continue;
      // The first shared beacon becomes the joint; a second match only shows that the direction is
      // tied too, so the search stops at two.
      if (matches++ == 0) sharedAdr = devicesList.devices[i].address;
    }
  }
  if (matches == 0) return;
  // Two shared beacons make this submap follow the source's turn: if the source went from 30 to 75
  // degrees, a submap at 110 goes to 155. With one shared beacon it only slides.
  if (matches >= 2) setAngleXY(angleXY + (submapSrc->angleXY - prevAngleXY), 1);
  Vector3int srcGlobal(0, 0, 0);
  Vector3int ownGlobal(0, 0, 0);
  submapSrc->plane2Global(&submapSrc->findSubmapDevice(sharedAdr)->posMm, &srcGlobal);
  // Read after the turn, because setAngleXY may have moved the shared beacon; the offset closes
  // whatever gap is left.
  plane2Global(&findSubmapDevice(sharedAdr)->posMm, &ownGlobal);
  const int32_t dx = srcGlobal.x - ownGlobal.x;
  const int32_t dy = srcGlobal.y - ownGlobal.y;
  const int32_t dz = srcGlobal.z - ownGlobal.z;
  setUpdatedFlag();
  basePoint = Vector3int(basePoint.x + dx, basePoint.y + dy, basePoint.z + dz);
  transformOutline([&](PolygonPoint& p) {
    p.xCm = clampCm(p.xCm + dx / 10);
    p.yCm = clampCm(p.yCm + dy / 10);
  });
  recalcGlobalPositions(0);
}

void Submap::shiftToRequiredPos(uint8_t rgpOptions) {
  Map* map = router.getMap();
  for (uint8_t i = 0; i < numIntersectedSubmaps; i++) {
    const uint8_t other = intersectedSubmaps[i];
    if (other == 255 || other == id) continue;
    Submap* sm = map->findSubmapByID(other);
    if (!sm) continue;
    uint8_t shared[2];
    uint8_t n = 0;
    for (uint8_t j = 0; j < sm->devicesList.currentCount && n < 2; j++) {
      // Two shared beacons are enough: the second is used only when the first is already in place.
      if (devicesList.isInList(sm->devicesList.devices[j].address)) shared[n++] = sm->devicesList.devices[j].address;
    }
    if (n == 0) continue;
    for (uint8_t k = 0; k < n; k++) {
      Vector3int cur(0, 0, 0);
      Vector3int needed(0, 0, 0);
      plane2Global(&findSubmapDevice(shared[k])->posMm, &cur);
      sm->plane2Global(&sm->findSubmapDevice(shared[k])->posMm, &needed);
      if (shiftToPoint(&cur, &needed, rgpOptions)) break;
    }
    // Only the first linked submap that shares a beacon is followed, even if no shift was needed.
    return;
  }
}
