// Submap core: members, links, states, service area, checksum and small queries.
#include "map/submap.h"

#include <cstring>

#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "map/map.h"
#include "soft_functions/map_file.h"
#include "Math/math_consts.h"
#include "router/router.h"
#include "router/router_map_link.h"
#include "soft_functions/cflash.h"
#include "utils/gen_utils.h"

bool lockMapRebuild = false;

// All index pairs of 3 and of 4 members, 3 and 6 rows; calibratingBeaconsIndex selects the row to
// calibrate.
const CalibrationPair kCalibrationPairs3[3] = {{0, 1}, {0, 2}, {1, 2}};
const CalibrationPair kCalibrationPairs4[6] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

namespace {

constexpr double kUnstableHoldSec = 4.0;
constexpr uint32_t kMemberChangeSaveMs = 2000;

bool isAwake(const Device* d) { return d && d->activity_mode != amSleeping; }
bool isVisibleOrLost(const Device* d) {
  return d && (d->activity_mode == amActiveVisible || d->activity_mode == amActiveLost);
}

void scheduleSaves(uint32_t timingsMs, uint32_t saveMs) {
  // The inverse system also schedules its timing reset here; other systems just save the map.
  if (isInverseSystem()) router.setSendTimeResetTimingsTime(timingsMs);
  router.mapSaveDelayMs(saveMs);
}

}  // namespace

Submap::Submap(uint8_t id_) : id(id_), serviceAreaPolygon(0, 1000, 0), basePoint(0, 0, 0) {
  // 255 marks an empty entry, so all eight nearby slots start free.
  std::memset(nearbySubmaps, 255, sizeof(nearbySubmaps));
  prevMapCase.dr = 0.0f;
  setStable(false);  // a new submap is held unstable for the first 4 s, like any other
  setUpdatedFlag();
}

// The member devices must forget this id before the list is cleared, since their addresses come
// from that list. Links that other submaps hold to this one are not touched here.
Submap::~Submap() {
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    removeSubmapFromDevice(devicesList.devices[i].address, id);
  }
  devicesList.clear();
  serviceAreaPolygon.freeDynRam();
  deviceIterator = 0;
}

// ---- members ----------------------------------------------------------------------

void Submap::clearMixedIndexes() {
  // The shuffled indexes follow member positions, so adding or removing a member makes them stale.
  for (uint8_t i = 0; i < devicesList.currentCount && i < 4; i++) {
    beaconsShuffledIndexes[i] = 0;
    prevMapCase.ind_mix[i] = 255;
  }
}

// Links this submap, in both directions, with the others that list the same device. The device
// must already be registered here or moved in; 255 entries are empty.
void Submap::linkWithSubmapsOf(uint8_t addr) {
  uint8_t ids[4];
  getDeviceSubmaps(addr, ids);
  Map* map = router.getMap();
  for (uint8_t other : ids) {
    if (other == id || other == 255) continue;
    Submap* sm = map->findSubmapByID(other);
    if (!sm) continue;
    sm->addIntersectedSubmap(id);
    addIntersectedSubmap(other);
  }
}

// With forceCreate the member is just recorded: the frozen-modified mark, the first-list update
// and the position adjustment are skipped. The result is false for 255, a duplicate, a fifth
// member, or a device that cannot take another submap.
bool Submap::addDevice(uint8_t addr, bool forceCreate) {
  if (addr == 255 || devicesList.currentCount >= 4 || devicesList.isInList(addr)) return false;
  // This step can fail, so it comes before any change to the submap, and a refusal leaves nothing
  // to undo.
  if (!addSubmapForDevice(addr, id)) return false;
  setUpdatedFlag();
  devicesList.add(addr);
  // A lone beacon has no geometry to settle, but setStable still ignores the call while frozen or
  // within the hold time.
  if (devicesList.currentCount == 1) setStable(true);
  clearMixedIndexes();
  // While the map is being initialised, additions must not schedule saves or mark a frozen submap
  // as modified.
  if (!mapIsInitializing()) {
    scheduleSaves(kMemberChangeSaveMs, kMemberChangeSaveMs);
    if (!forceCreate && isFrozen()) setFrozenModified(true);
  }
  linkWithSubmapsOf(addr);
  setRangesAsNotUpdated(addr);
  if (!forceCreate) {
    updateFirstListIfNeeded();
    if (router.getMap()->isInSubmapExcept(addr, this, 0)) {
      if (devicesList.currentCount > 1) updateDeviceLocalPos(addr);
      adjustSubmapPositionToBeacons();
    }
  }
  router.removeSubmapFromRemovedDevices(id, addr);
  return true;
}

// Runs after addr has left this submap, so the map judges each existing link without the removed
// beacon. Submaps that share addr but are not linked are passed over.
void Submap::unlinkFromSubmapsOf(uint8_t addr) {
  uint8_t ids[4];
  getDeviceSubmaps(addr, ids);
  Map* map = router.getMap();
  for (uint8_t other : ids) {
    if (other == id || other == 255) continue;
    bool linked = false;
    for (uint8_t i = 0; i < numIntersectedSubmaps; i++) linked |= intersectedSubmaps[i] == other;
    Submap* sm = linked ? map->findSubmapByID(other) : nullptr;
    if (sm) map->checkDisconnectIntersectedSubmap(this, sm);
  }
}

bool Submap::removeDevice(uint8_t addr, bool forceCreate) {
  if (!devicesList.isInList(addr)) return false;
  setUpdatedFlag();
  removeSubmapFromDevice(addr, id);
  devicesList.remove(addr);
  if (devicesList.currentCount == 1) setStable(true);
  if (isInverseSystem()) router.setSendTimeResetTimingsTime(kMemberChangeSaveMs);
  clearMixedIndexes();
  adjustSubmapPositionToBeacons();
  // Relies on removeSubmapFromDevice and the list removal above; run earlier, addr would still
  // count as shared.
  unlinkFromSubmapsOf(addr);
  removeFromFirstList(addr);
  if (!forceCreate && isFrozen()) setFrozenModified(true);
  router.removeSubmapFromRemovedDevices(id, addr);
  return true;
}

void Submap::removeAllDevices(bool forceCreate) {
  while (devicesList.currentCount > 0) {
    // Entry 0 is removed again and again because the list closes up. The break prevents an endless
    // loop if a removal is refused.
    if (!removeDevice(devicesList.devices[0].address, forceCreate)) break;
  }
}

// Swaps the address in place, so the member keeps its index and local position. The devices' own
// submap lists and the links to other submaps are not changed here.
bool Submap::replaceDevice(uint8_t fromAddr, uint8_t toAddr) {
  SubmapDevice* sdev = devicesList.getByAdr(fromAddr);
  if (!sdev) return false;
  for (uint8_t i = 0; i < 4; i++) {
    if (*firstListEntry(i) == fromAddr) *firstListEntry(i) = toAddr;
  }
  sdev->address = toAddr;
  setUpdatedFlag();
  return true;
}

// Makes the members match the four entries of buf: listed devices are added first, then members
// not in it are removed. Returns true when the membership changed.
bool Submap::manageBeaconsByList(const uint8_t* buf, bool forceCreate) {
  bool modified = false;
  for (int slot = 0; slot < 4; slot++) {
    const uint8_t addr = buf[slot];
    // 255 names no device: it must never reach the router's device table.
    if (addr == 0 || addr == 255) continue;
    Device* device = router.findDevice(addr);
    // An address the router does not know yet is registered as a sleeping device, so a host can
    // list beacons that have not been heard.
    if (!device) device = router.addDevice(addr, amSleeping, nullptr);
    if (!device) continue;
    const bool added = addDevice(addr, forceCreate);
    modified |= added;
    device->setDeviceFlag(DEV_FLAG_HOST_LIST_MARK, false);
    SubmapDevice* sdev = updateDeviceLocalPos(addr);
    if (!isInverseSystem() || !sdev) continue;
    // A first beacon with a nonzero local x or y becomes the origin: the base point moves to its
    // global x and y and its local x and y become 0. The base height is kept.
    if (added && !forceCreate && devicesList.currentCount == 1 && (sdev->posMm.x != 0 || sdev->posMm.y != 0)) {
      const Vector3int& g = device->map_data.posGlobal.posMm;
      basePoint = Vector3int(g.x, g.y, basePoint.z);
      sdev->posMm.x = 0;
      sdev->posMm.y = 0;
      lockMapRebuild = true;
    }
  }
  // The index advances just when the member stays, because a removal shifts the next member into
  // the same position.
  for (uint8_t i = 0; i < devicesList.currentCount;) {
    const uint8_t addr = devicesList.devices[i].address;
    bool listed = false;
    for (int slot = 0; slot < 4; slot++) listed |= buf[slot] == addr;
    if (listed || !removeDevice(addr, forceCreate)) {
      i++;
      continue;
    }
    modified = true;
    // The mark is set on devices taken out by the host's list and cleared above on those it names.
    if (Device* device = router.findDevice(addr)) device->setDeviceFlag(DEV_FLAG_HOST_LIST_MARK, true);
  }
  return modified;
}

uint8_t Submap::getDeviceAddress(uint8_t index) const {
  const SubmapDevice* sdev = devicesList.getByIndex(index);
  return sdev ? sdev->address : 255;
}

Device* Submap::getDevice(uint8_t index) const {
  const SubmapDevice* sdev = devicesList.getByIndex(index);
  return sdev ? router.findDevice(sdev->address) : nullptr;
}

uint8_t Submap::findDeviceIndex(uint8_t addr) const {
  // Address 255 stands for no device and must not be searched for.
  return addr == 255 ? 255 : devicesList.findIndex(addr);
}

Device* Submap::findDevice(uint8_t addr) const {
  return findDeviceIndex(addr) != 255 ? router.findDevice(addr) : nullptr;
}

SubmapDevice* Submap::findSubmapDevice(uint8_t addr) const { return devicesList.getByIndex(findDeviceIndex(addr)); }

uint8_t Submap::fillBeaconsList(uint8_t* buf) const {
  uint8_t n = 0;
  for (; n < devicesList.currentCount && n < 4; n++) buf[n] = devicesList.devices[n].address;
  return n;
}

// ---- links ------------------------------------------------------------------------

uint8_t Submap::getIntersectedSubmaps(uint8_t* buf) const {
  for (uint8_t i = 0; i < numIntersectedSubmaps; i++) buf[i] = intersectedSubmaps[i];
  return numIntersectedSubmaps;
}

void Submap::setIntersectedSubmaps(const uint8_t* buf, uint8_t n) {
  // Excess ids are cut off at 4, and the unused entries are filled with 255.
  if (n > 4) n = 4;
  for (uint8_t i = 0; i < 4; i++) intersectedSubmaps[i] = i < n ? buf[i] : 255;
  numIntersectedSubmaps = n;
}

// Adds one direction of the link, so the caller must add the other. A duplicate, or a fifth link,
// is ignored silently.
void Submap::addIntersectedSubmap(uint8_t id_) {
  if (numIntersectedSubmaps >= 4) return;
  for (uint8_t i = 0; i < numIntersectedSubmaps; i++) {
    if (intersectedSubmaps[i] == id_) return;
  }
  intersectedSubmaps[numIntersectedSubmaps++] = id_;
}

void Submap::removeIntersectedSubmap(uint8_t id_) {
  for (uint8_t i = 0; i < numIntersectedSubmaps; i++) {
    if (intersectedSubmaps[i] != id_) continue;
    // Closes the gap to keep the entries packed: removing 5 from 3, 5, 7 leaves 3, 7 and a count
    // of 2.
    for (uint8_t j = i; j + 1 < numIntersectedSubmaps; j++) intersectedSubmaps[j] = intersectedSubmaps[j + 1];
    intersectedSubmaps[--numIntersectedSubmaps] = 255;
    return;
  }
}

bool Submap::isIntersectedSubmap(const Submap* sm) const {
  if (!sm) return false;
  for (uint8_t i = 0; i < numIntersectedSubmaps; i++) {
    if (intersectedSubmaps[i] == sm->id) return true;
  }
  return false;
}

void Submap::getNearbySubmaps(uint8_t* buf) const { std::memcpy(buf, nearbySubmaps, sizeof(nearbySubmaps)); }

void Submap::setNearbySubmaps(const uint8_t* buf) {
  std::memcpy(nearbySubmaps, buf, sizeof(nearbySubmaps));
  setUpdatedFlag();
}

// True means that the id was already listed or a slot was free, not that a link was made. With
// addBack, nothing is entered here unless the other submap exists and accepts this one.
bool Submap::addNearbySubmap(uint8_t id_, bool addBack) {
  uint8_t list[8];
  getNearbySubmaps(list);
  uint8_t freeSlot = 255;
  for (uint8_t i = 0; i < 8; i++) {
    if (list[i] == id_) return true;
    if (list[i] == 255 && freeSlot == 255) freeSlot = i;
  }
  if (freeSlot == 255) return false;
  if (addBack) {
    Submap* other = router.getMap()->findSubmapByID(id_);
    // Passing false stops the two submaps from calling each other without end.
    if (other && other->addNearbySubmap(id, false)) list[freeSlot] = id_;
  } else {
    list[freeSlot] = id_;
  }
  setNearbySubmaps(list);
  return true;
}

namespace {
// Deletes entry i, moving the rest forward and freeing the last entry.
void dropNearbyEntry(uint8_t* list, uint8_t i) {
  // The list must stay packed, since its readers stop at the first 255.
  for (uint8_t j = i; j < 7; j++) list[j] = list[j + 1];
  list[7] = 255;
}
bool listedBefore255(const uint8_t* buf, uint8_t id) {
  for (uint8_t i = 0; i < 8 && buf[i] != 255; i++) {
    if (buf[i] == id) return true;
  }
  return false;
}
}  // namespace

void Submap::removeNearbySubmap(uint8_t id_) {
  for (uint8_t i = 0; i < 8 && nearbySubmaps[i] != 255; i++) {
    if (nearbySubmaps[i] == id_) {
      dropNearbyEntry(nearbySubmaps, i);
      return;
    }
  }
}

// Adds the new neighbours first, then drops those missing from buf. The entries of buf should be
// packed, because the second pass reads it up to its first 255.
void Submap::manageNearbySubmapsByList(const uint8_t* buf) {
  for (uint8_t i = 0; i < 8; i++) {
    if (buf[i] != 255) addNearbySubmap(buf[i], true);
  }
  Map* map = router.getMap();
  for (uint8_t i = 0; i < 8 && nearbySubmaps[i] != 255;) {
    const uint8_t other = nearbySubmaps[i];
    if (listedBefore255(buf, other)) {
      i++;
      continue;
    }
    dropNearbyEntry(nearbySubmaps, i);
    // The other side is removed as well, which keeps the nearby relation mutual.
    if (Submap* sm = map->findSubmapByID(other)) sm->removeNearbySubmap(id);
  }
}

// Depth-first search through the links for a way back to sm, starting at depth 0. For a ring A, B,
// C searched from A, C finds A at depth 2, and submapCycleList receives A, C, B as the calls
// return.
bool Submap::submapIsInCycle(Submap* sm, uint8_t deep) {
  Map* map = router.getMap();
  searchAlreadyProcessed = true;
  for (uint8_t i = 0; i < numIntersectedSubmaps; i++) {
    const uint8_t other = intersectedSubmaps[i];
    // A direct neighbour at depth 1 links straight back to sm, which is not a ring; at least two
    // other submaps must lie between.
    if (other == sm->id && deep > 1) {
      map->submapCycleList.add(sm);
      return true;
    }
    Submap* next = map->findSubmapByID(other);
    if (next && !next->searchAlreadyProcessed && next->submapIsInCycle(sm, static_cast<uint8_t>(deep + 1))) {
      map->submapCycleList.add(next);
      return true;
    }
  }
  return false;
}

bool Submap::thisSubmapIsInCycle() {
  // The visited flags sit in the submaps and are shared by all searches, so marks from an earlier
  // search would cut this one short.
  router.getMap()->clearSubmapSearchFlags();
  searchAlreadyProcessed = true;
  return submapIsInCycle(this, 0);
}

// ---- state ------------------------------------------------------------------------

void Submap::setControlWord2Bit(uint8_t mask, bool v) {
  controlWord2 = v ? (controlWord2 | mask) : (controlWord2 & ~mask);
}

void Submap::setFrozen(bool frozen) {
  clearLastUsRanges();
  // Without this exit, repeating the same state would count the submap twice in the map's frozen
  // counter.
  if (frozen == isFrozen()) return;
  setUpdatedFlag();
  router.clearAxisConnection();
  setFrozenModified(false);
  Map* map = router.getMap();
  if (frozen) {
    map->incFrozenSubmaps();
    if (!mapIsInitializing()) scheduleSaves(1000, 2000);
    router.removeSubmapFromRemovedDevices(id, 255);
  } else {
    map->decFrozenSubmaps();
    router.unfreezeForTimeMs(1000);
    for (uint8_t i = 0; i < devicesList.currentCount; i++) {
      Device* device = getDevice(i);
      if (!device) continue;
      // Gives the rebuild a starting range for the member pairs, computed from the positions the
      // frozen submap had.
      calcRangesByPositions(device, false);
      device->rangesContainer.forceCycleUpdated(true);
    }
    setManualBuildMode(false);
  }
  // The bit is written last, so the calls above still see the old state through isFrozen.
  controlWord = frozen ? (controlWord | SM_CW_FROZEN) : (controlWord & ~SM_CW_FROZEN);
}

void Submap::setStable(bool st) {
  if (isFrozen()) return;
  const double now = getCurrentTimeSec();
  if (!st) {
    // Each unstable report restarts the 4 s hold. After one at second 10, setStable(true) has no
    // effect before second 14, and a frozen submap keeps its state throughout.
    mapUnstableTimeoutSec = now + kUnstableHoldSec;
    stable = false;
  } else if (now >= mapUnstableTimeoutSec) {
    stable = true;
  }
}

void Submap::setControllWord(uint8_t controlWord_, uint8_t options) {
  // Must run before controlWord is overwritten: setFrozen compares with the old bit, and would
  // otherwise see no change and skip the counters and range updates.
  setFrozen(controlWord_ & SM_CW_FROZEN);
  controlWord = controlWord_;
  router.getMap()->setSubmapForZ(id, controlWord_ & SM_CW_Z_ONLY);
  // Bit 0 of options is passed inverted, so a clear bit gives true as the second argument.
  setMirrored(controlWord_ & SM_CW_MIRRORED, (options & 0x01) == 0);
  setUpdatedFlag();
}

uint8_t Submap::getControllWord() const {
  // The mirrored and Z-only bits are rebuilt from mirrored and the map's submapForZ, because the
  // copies in controlWord may be out of date.
  uint8_t w = controlWord & ~(SM_CW_MIRRORED | SM_CW_Z_ONLY);
  if (mirrored) w |= SM_CW_MIRRORED;
  if (zOnlySubmap()) w |= SM_CW_Z_ONLY;
  return w;
}

// The map stores a single id for this role, so at most one id can be Z-only at a time.
bool Submap::zOnlySubmap() const { return router.getMap()->submapForZ == id; }

void Submap::setDisableFlags(uint8_t m) {
  controlWord2 = static_cast<uint8_t>((controlWord2 & ~(SM_CW2_DISABLED | SM_CW2_SLEEPING)) | (m & 0x03));
}

bool Submap::isManualBuildMode() const {
  // While the router waits for an apply, this and isFrozenModified read true for all submaps,
  // whatever their own bits say.
  return router.consolixWaitingApply() || (controlWord2 & SM_CW2_MANUAL_BUILD);
}

bool Submap::isFrozenModified() const {
  return router.consolixWaitingApply() || (controlWord2 & SM_CW2_FROZEN_MODIFIED);
}

bool Submap::isDeviceMode3d(Device* device) const {
  return isMode3D() && isFrozen() && device && device->isMobile();
}

BeaconsNumMode Submap::checkBeaconsNumMode() {
  uint8_t n = 0;
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    // Sleeping beacons do not count, so three beacons with one asleep give BNM_2.
    const Device* d = getDevice(i);
    if (d && d->isBeacon() && isAwake(d)) n++;
  }
  static const BeaconsNumMode byCount[] = {BNM_GENERAL, BNM_1, BNM_2, BNM_3};
  // No awake beacon gives BNM_GENERAL, as do four. The stored mode is what isInServiceAreaExt
  // later tests, so it is as fresh as the last call here.
  beaconsNumMode = n < 4 ? byCount[n] : BNM_GENERAL;
  return beaconsNumMode;
}

void Submap::setMaxDistance(uint8_t m) {
  maxDistanceM = m;
  router.getMap()->updateRangeScale();
}

void Submap::setUpdatedFlag() { router.setSubmapUpdated(id, true); }

bool Submap::isTemperatureMeasureEnabled() {
  if (!(controlWord2 & SM_CW2_TEMPERATURE_MEASURE) || devicesList.currentCount < 2) return false;
  Device* first = getDevice(getCalibratingBeaconIndex(0));
  if (!first) return false;
  const RangeTuple* r = first->rangesContainer.find(getDeviceAddress(getCalibratingBeaconIndex(1)));
  // A range between the calibrating pair that exists and is not frozen disables the measurement.
  if (r && !(r->flags & RANGE_FLAG_FROZEN)) return false;
  // The first call that passes all tests starts the clock, so this query also changes state.
  if (lastSubmapTemperMeasureTimeSec == 0.0) lastSubmapTemperMeasureTimeSec = getCurrentTimeSec();
  return true;
}

// Turns position 0 or 1 of the current pair into a member index. With four members and
// calibratingBeaconsIndex 4 the pair is 1 and 3; with three members, 4 is out of range and row 0
// gives 0 and 1.
uint8_t Submap::getCalibratingBeaconIndex(uint8_t cind) const {
  if (cind > 1) return 0;
  const uint8_t n = devicesList.currentCount;
  if (n == 2) return cind;
  const CalibrationPair* pair = nullptr;
  if (n == 3) pair = &kCalibrationPairs3[calibratingBeaconsIndex < 3 ? calibratingBeaconsIndex : 0];
  if (n == 4) pair = &kCalibrationPairs4[calibratingBeaconsIndex < 6 ? calibratingBeaconsIndex : 0];
  if (!pair) return 0;
  return cind == 0 ? pair->first : pair->second;
}

// ---- ranges between members ---------------------------------------------------------

void Submap::setRangesAsNotUpdated(uint8_t addr) {
  Device* device = findDevice(addr);
  if (!device) return;
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    RangeTuple* r = device->rangesContainer.find(devicesList.devices[i].address);
    // Marks the ranges this device holds to the other members; those the others hold to it stay
    // unmarked.
    if (r && devicesList.devices[i].address != addr) r->flags |= RANGE_FLAG_NOT_UPDATED;
  }
}

namespace {
// Calls f(range) for every range a member device holds to another member.
template <typename F>
bool anyMemberRange(const Submap& sm, F f) {
  for (uint8_t i = 0; i < sm.getDevicesCount(); i++) {
    Device* d = sm.getDevice(i);
    if (!d) continue;
    for (uint8_t j = 0; j < sm.getDevicesCount(); j++) {
      if (j == i) continue;
      const RangeTuple* r = d->rangesContainer.find(sm.getDeviceAddress(j));
      // The search stops at the first match, and f is not called for a pair without a stored
      // range. A missing range therefore does not count as a match.
      if (r && f(*r)) return true;
    }
  }
  return false;
}
}  // namespace

bool Submap::anyNotUpdatedRanges() const {
  if (isFrozen()) return false;
  return anyMemberRange(*this, [](const RangeTuple& r) { return (r.flags & RANGE_FLAG_NOT_UPDATED) != 0; });
}

void Submap::checkAllDistancesAreUpdated() {
  const bool missing =
      anyMemberRange(*this, [](const RangeTuple& r) { return (r.flags & RANGE_FLAG_CYCLE_UPDATED) == 0; });
  // The flag belongs to the router, so it reflects the submap checked last.
  router.submapWasUpdated = !missing;
}

void Submap::forceDistancesCycleUpdated() {
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    if (Device* d = getDevice(i)) d->rangesContainer.forceCycleUpdated(false);
  }
}

void Submap::calcRangesByPositions(Device* device, bool dual) {
  if (!device || !device->rangesContainerActive()) return;
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    Device* other = getDevice(i);
    if (!other || other == device) continue;
    Vector3int a = device->map_data.posGlobal.posMm;
    const uint32_t d = static_cast<uint32_t>(a.distance(&other->map_data.posGlobal.posMm));
    // The global positions are the source here. A range that is already frozen is kept, and dual
    // stores the same distance in the other device too.
    device->rangesContainer.addIfNotFrozen(RangeTuple{other->address, d, 0});
    if (dual) other->rangesContainer.addIfNotFrozen(RangeTuple{device->address, d, 0});
  }
}

// ---- service area -------------------------------------------------------------------

bool Submap::setServiceZoneTopHeightCm(int16_t h) {
  // The comparison must precede the write. The updated flag is set even when the height stays the
  // same.
  const bool changed = serviceAreaPolygon.getTopHeight() != h;
  serviceAreaPolygon.setTopHeight(h);
  setUpdatedFlag();
  return changed;
}

bool Submap::setServiceZoneBottomHeightCm(int16_t h) {
  const bool changed = serviceAreaPolygon.getBottomHeight() != h;
  serviceAreaPolygon.setBottomHeight(h);
  setUpdatedFlag();
  return changed;
}

bool Submap::isInServiceArea(Vector3int* point, SubmapPointMode mode) {
  Vector3int p = *point;
  if (mode == posGlobal) global2Plane(point, &p);
  // Without a real outline, or with service areas switched off, all points count as inside.
  if (serviceAreaPolygon.getNumPoints() < 3 || !router.isServiceAreasEnabled()) return true;
  // The outline is tested in coordinates offset by the base point: plane point (1000, 0) with base
  // (500, 200) is tested as (1500, 200).
  Vector3int shifted(p.x + basePoint.x, p.y + basePoint.y, p.z + basePoint.z);
  return serviceAreaPolygon.pointInside3D(&shifted, basePoint.z, isServiceZoneBidirectional());
}

// Adds a side test to the area test. Two beacons alone cannot tell a position from its mirror
// image across their line, so the point must lie on the side that mirrored selects.
bool Submap::isInServiceAreaExt(Vector3int* point, bool noseCheck) {
  const bool r = isInServiceArea(point, posPlane);
  if (!noseCheck || beaconsNumMode != BNM_2 || !r) return r;
  // A point on the beacons' line (or at the origin) has no side: it is kept.
  if (point->x == 0 && point->y == 0) return r;
  Vector3f axis(1.0f, 0.0f, 0.0f);
  Vector3f v(static_cast<float>(point->x), static_cast<float>(point->y), 0.0f);
  float a = axis.angleXY(&v);
  // Points below the axis are mapped to the upper half of the circle, so 30 degrees below becomes
  // 330.
  if (point->y < 0) a = 360.0f - a;
  float d = a - (angleXY < 0 ? angleXY + 360.0f : angleXY);
  // Wraps the difference into -180..180 so that its sign gives the side. For a = 10 and angleXY =
  // -10, d is 10 - 350 = -340 and becomes 20.
  if (d > 180.0f) d -= 360.0f;
  if (d < -180.0f) d += 360.0f;
  return mirrored ? d < 0.0f : d >= 0.0f;
}

// ---- queries ------------------------------------------------------------------------

uint16_t Submap::getSubmapChecksum() const {
  // Big enough for every member and all 255 outline points: the record never wraps.
  uint8_t rec[6 + 2 * 4 + 4 * 255];
  uint16_t ofs = 0;
  rec[ofs++] = id;
  uint16_t pairs[4];
  uint8_t n = 0;
  for (uint8_t i = 0; i < devicesList.currentCount && n < 4; i++) {
    const Device* d = getDevice(i);
    // Members that are not visible are left out, so the checksum changes when a beacon falls
    // asleep or is lost.
    if (!d || d->activity_mode != amActiveVisible) continue;
    // {address, 0} read as a 16-bit little-endian value is the address itself.
    uint16_t v = devicesList.devices[i].address;
    uint8_t j = n++;
    // Insertion sort by address, so that the order in which members were added does not affect the
    // checksum.
    for (; j > 0 && pairs[j - 1] > v; j--) pairs[j] = pairs[j - 1];
    pairs[j] = v;
  }
  rec[ofs++] = n;
  for (uint8_t i = 0; i < n; i++) {
    rec[ofs++] = static_cast<uint8_t>(pairs[i]);
    rec[ofs++] = static_cast<uint8_t>(pairs[i] >> 8);
  }
  const Polygon& poly = serviceAreaPolygon;
  rec[ofs++] = poly.getNumPoints();
  auto put16 = [&](int16_t v) {
    rec[ofs++] = static_cast<uint8_t>(v);
    rec[ofs++] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  };
  for (uint8_t i = 0; i < poly.getNumPoints(); i++) {
    put16(poly.getPoints()[i].xCm);
    put16(poly.getPoints()[i].yCm);
  }
  put16(poly.getTopHeight());
  rec[ofs++] = static_cast<uint8_t>(saveable_data_cflash.router_saveable.temperature_air_minus23);
  // The checksum depends on the exact byte order above. Two visible members and four outline
  // points give 1 + 1 + 4 + 1 + 16 + 2 + 1 = 26 bytes.
  return calc_crc16(rec, ofs);
}

// On entry count holds the room in result, on return the number written. With room for 2 and three
// awake members it stays 2.
void Submap::getSubmapBeacons(uint8_t* result, uint8_t* count) const {
  uint8_t found = 0;
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    if (!isAwake(getDevice(i))) continue;
    if (found < *count) result[found] = devicesList.devices[i].address;
    found++;
  }
  if (found < *count) *count = found;
}

uint8_t Submap::notSleepingDevicesCount() const {
  uint8_t n = 0;
  // Stricter than isAwake: a mode other than visible or lost is not counted even if the device is
  // not sleeping.
  for (uint8_t i = 0; i < devicesList.currentCount; i++) n += isVisibleOrLost(getDevice(i));
  return n;
}

uint8_t Submap::manuallyLocatedDevicesCount() const {
  uint8_t n = 0;
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    const Device* d = getDevice(i);
    // The logical AND yields 0 or 1, so a device adds one however many bits of the mask are set.
    n += d && d->getDeviceFlag(DEV_FLAG_FIXED_BEACON_MASK);
  }
  return n;
}

// Uses the members' local positions, not measured ranges. Fewer than two visible or lost members
// give 0.
uint32_t Submap::findMaxRangeBetweenBeacons() const {
  uint32_t best = 0;
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    if (!isVisibleOrLost(getDevice(i))) continue;
    for (uint8_t j = static_cast<uint8_t>(i + 1); j < devicesList.currentCount; j++) {
      if (!isVisibleOrLost(getDevice(j))) continue;
      Vector3int a = devicesList.devices[i].posMm;
      const int32_t d = a.distance(&devicesList.devices[j].posMm);
      if (d > 0 && static_cast<uint32_t>(d) > best) best = static_cast<uint32_t>(d);
    }
  }
  // The map's range in metres limits the result: with 30 m, a spacing of 42000 mm is returned as
  // 30000.
  const uint32_t cap = static_cast<uint32_t>(router.getMap()->getMaxRangeM()) * 1000u;
  return best < cap ? best : cap;
}
