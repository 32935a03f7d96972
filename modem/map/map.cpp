// The map's submap list, the lookups of devices in submaps, the range scale and limits.
#include "map/map.h"

#include <cstring>

#include "main/adjust_sys.h"
#include "router/router.h"
#include "router/us_cycle.h"

namespace {

// The maxDistanceM byte of a submap is split by these two masks: the top bit says that a limit is
// set, the low seven bits hold it in metres. 0xB2 is a limit of 50 m; 0x32, without the top bit,
// is no limit.
constexpr uint8_t kLimitOn = 0x80;
constexpr uint8_t kLimitMetres = 0x7F;

// Fills the four id slots of the device, 255 marking an empty one, and tells whether at least one
// slot is in use.
bool deviceSubmaps(uint8_t addr, uint8_t* ids) {
  getDeviceSubmaps(addr, ids);
  return ids[0] != 255 || ids[1] != 255 || ids[2] != 255 || ids[3] != 255;
}

bool listHolds(const uint8_t* ids, uint8_t id) {
  for (int i = 0; i < 4; i++) {
    if (ids[i] == id) return true;
  }
  return false;
}

}  // namespace

Map::Map() = default;

Map::~Map() { submapsList.removeAll(); }

// ---- the submaps ------------------------------------------------------------------------

uint8_t Map::addSubmap(uint8_t id) {
  // 255 can't be a submap id because the lookups use it for "none"; here it is also the answer for
  // a refusal.
  if (id == 255 || findSubmapByID(id)) return 255;
  Submap* sm = new Submap(id);
  if (!submapsList.add(sm)) {
    // The list did not take the pointer, so it is still owned here.
    delete sm;
    return 255;
  }
  clearLastUsRanges();
  return id;
}

void Map::deleteSubmap(uint8_t id) {
  Submap* sm = findSubmapByID(id);
  if (!sm) return;
  // The frozen count is corrected while sm can still be read; after the removal below the pointer
  // is not used again.
  if (sm->isFrozen()) decFrozenSubmaps();
  submapsList.remove(id);
  // Other submaps may still name the id as a neighbour, and this submap's limit may have been the
  // one that held the map at the 128 m scale.
  removeFromIntersectedSubmaps(id);
  updateRangeScale();
}

void Map::deleteAllSubmaps() {
  submapsList.removeAll();
  numFrozenSubmaps = 0;
  updateRangeScale();
}

void Map::deleteAllSubmapsExcept0() {
  if (getSubmapCount() < 2) return;
  // Counts from list index 1, not from id 1: the entry at index 0 is the one that stays, with its
  // frozen count.
  for (uint8_t i = 1; i < getSubmapCount(); i++) {
    if (getSubmap(i)->isFrozen()) decFrozenSubmaps();
  }
  submapsList.removeAllExcept0();
  // The neighbours are gone, so their links go too. Zeroing the count is enough, as the loops over
  // intersectedSubmaps stop at it.
  getSubmap(0)->numIntersectedSubmaps = 0;
  updateRangeScale();
}

// Accepts 255 and answers null, so callers can pass empty id slots straight in and test only the
// pointer.
Submap* Map::findSubmapByID(uint8_t id) const { return id == 255 ? nullptr : submapsList.findSubmap(id); }

uint8_t Map::findSubmap3bplus() const {
  for (uint8_t i = 0; i < getSubmapCount(); i++) {
    if (getSubmap(i)->getDevicesCount() > 2) return getSubmap(i)->id;
  }
  return 255;
}

uint8_t Map::getTrackableSubmapCount() const {
  uint8_t n = 0;
  for (uint8_t i = 0; i < getSubmapCount(); i++) n += getSubmap(i)->submapIsActive();
  return n;
}

uint8_t Map::findIntersectedSubmap(const Submap* submap) const {
  if (!submap) return 255;
  for (uint8_t i = 0; i < submap->numIntersectedSubmaps; i++) {
    if (submap->intersectedSubmaps[i] != 255) return submap->intersectedSubmaps[i];
  }
  return 255;
}

void Map::enableAllSubmapsForTracking() {
  for (uint8_t i = 0; i < getSubmapCount(); i++) getSubmap(i)->setDisableFlags(0);
}

void Map::getSubmapsMask(uint8_t* buf) const {
  // The first 32 bytes hold one presence bit per id, the next 64 hold two bits of disable flags
  // per id. Id 10 uses bit 2 of byte 1 and bits 4 and 5 of byte 34. Flags above 3 would run into
  // the field of the next id.
  std::memset(buf, 0, MAP_SUBMAPS_MASK_SIZE);
  for (uint8_t i = 0; i < getSubmapCount(); i++) {
    const Submap* sm = getSubmap(i);
    buf[sm->id / 8] |= static_cast<uint8_t>(1u << (sm->id % 8));
    buf[32 + sm->id / 4] |= static_cast<uint8_t>(sm->getDisableFlags() << (2 * (sm->id % 4)));
  }
}

void Map::setSubmapsMask(const uint8_t* buf) {
  // Ids missing from the mask are deleted first, so the second loop sees a list that no longer
  // changes. A bit set for an id the map does not hold creates nothing.
  for (uint16_t id = 0; id < 255; id++) {
    if (!(buf[id / 8] & (1u << (id % 8)))) deleteSubmap(static_cast<uint8_t>(id));
  }
  bool changed = false;
  for (uint8_t i = 0; i < getSubmapCount(); i++) {
    Submap* sm = getSubmap(i);
    const uint8_t flags = static_cast<uint8_t>((buf[32 + sm->id / 4] >> (2 * (sm->id % 4))) & 0x03);
    changed |= flags != sm->getDisableFlags();
    sm->setDisableFlags(flags);
  }
  if (changed && isInverseSystem()) router.setSendTimeResetTimingsTime(1000);
}

void Map::clearSubmapSearchFlags() {
  for (uint8_t i = 0; i < getSubmapCount(); i++) getSubmap(i)->searchAlreadyProcessed = false;
}

// ---- devices in submaps -----------------------------------------------------------------

uint8_t Map::findSubmapByDevice(uint8_t addr) const {
  uint8_t ids[4];
  getDeviceSubmaps(addr, ids);
  for (uint8_t id : ids) {
    if (id != 255) return id;
  }
  return 255;
}

// In an inverse system, a device that is in no submap may still serve one as its helper beacon;
// that submap is then returned.
uint8_t Map::findSubmapByDevice_ext(uint8_t addr) const {
  const uint8_t id = findSubmapByDevice(addr);
  if (id != 255 || !isInverseSystem()) return id;
  for (uint8_t i = 0; i < getSubmapCount(); i++) {
    if (getSubmap(i)->helperBeaconAddress == addr) return getSubmap(i)->id;
  }
  return 255;
}

uint8_t Map::findCommonSubmap(uint8_t a, uint8_t b) const {
  uint8_t idsA[4];
  uint8_t idsB[4];
  getDeviceSubmaps(a, idsA);
  getDeviceSubmaps(b, idsB);
  for (uint8_t id : idsA) {
    // Empty slots must be skipped, or 255 in both lists would pass for a common submap.
    if (id != 255 && listHolds(idsB, id)) return id;
  }
  return 255;
}

// True when one of the device's existing submaps satisfies the test.
template <typename Test>
bool anySubmapOfDevice(const Map& map, uint8_t addr, Test test) {
  uint8_t ids[4];
  getDeviceSubmaps(addr, ids);
  for (uint8_t id : ids) {
    // Empty slots and ids without a submap give null and are passed over, so a device in no submap
    // makes the result false whatever the test is.
    const Submap* sm = map.findSubmapByID(id);
    if (sm && test(*sm)) return true;
  }
  return false;
}

bool Map::isInFrozenSubmap(uint8_t addr) const {
  return anySubmapOfDevice(*this, addr, [](const Submap& sm) { return sm.isFrozen(); });
}

bool Map::isInUnfrozenSubmap(uint8_t addr) const {
  return anySubmapOfDevice(*this, addr, [](const Submap& sm) { return !sm.isFrozen(); });
}

// Bit 0 of options narrows the search to frozen submaps. Without it, an id in a slot is enough and
// the submap itself is not looked up. A null submap excludes nothing.
bool Map::isInSubmapExcept(uint8_t addr, const Submap* submap, uint8_t options) const {
  uint8_t ids[4];
  getDeviceSubmaps(addr, ids);
  for (uint8_t id : ids) {
    if (id == 255 || (submap && id == submap->id)) continue;
    if (!(options & 0x01)) return true;
    const Submap* sm = findSubmapByID(id);
    if (sm && sm->isFrozen()) return true;
  }
  return false;
}

// Looks for an unstable submap and negates the answer, so a device in no submap counts as stable.
bool Map::stableSubmapsDevice(uint8_t addr) const {
  return !anySubmapOfDevice(*this, addr, [](const Submap& sm) { return !sm.stable; });
}

void Map::updateDeviceSubmapsPos(Device* device) {
  if (!device) return;
  uint8_t ids[4];
  getDeviceSubmaps(device->address, ids);
  for (uint8_t id : ids) {
    if (Submap* sm = findSubmapByID(id)) sm->updateDeviceLocalPos(device->address);
  }
}

void Map::addDevice(uint8_t addr, bool addHelpers) {
  // With addHelpers, a device that is only a helper beacon still counts as unplaced and may become
  // a member; without it, being a helper in an inverse system ends the call here.
  const uint8_t placed = addHelpers ? findSubmapByDevice(addr) : findSubmapByDevice_ext(addr);
  if (placed != 255) return;
  const Device* device = router.findDevice(addr);
  if (device && device->getDeviceFlag(DEV_FLAG_HOST_LIST_MARK)) return;
  Submap* selected = getSelectedSubmap();
  // The selected submap has first claim, then the others in list order. Frozen submaps take no new
  // members, and the first one that accepts the device ends the search.
  if (selected && !selected->isFrozen() && selected->addDevice(addr, false)) return;
  for (uint8_t i = 0; i < getSubmapCount(); i++) {
    Submap* sm = getSubmap(i);
    if (!sm->isFrozen() && sm->addDevice(addr, false)) return;
  }
}

void Map::removeDevice(uint8_t addr) {
  uint8_t ids[4];
  getDeviceSubmaps(addr, ids);
  for (uint8_t id : ids) {
    if (Submap* sm = findSubmapByID(id)) sm->removeDevice(addr, false);
  }
  // This pass covers the whole list, so it also reaches submaps that the four slots above did not
  // name.
  for (uint8_t i = 0; i < getSubmapCount(); i++) getSubmap(i)->removeDevice(addr, false);
}

SubmapBeaconsList Map::getCommonDevicesInAnotherSubmaps(const Submap* submap, uint8_t options) const {
  SubmapBeaconsList result;
  if (!submap) return result;
  // Stops at four results, the number of devices the loop allows into the result.
  for (uint8_t i = 0; i < submap->getDevicesCount() && result.num < 4; i++) {
    const uint8_t addr = submap->getDeviceAddress(i);
    const Device* device = router.findDevice(addr);
    if (!device || device->activity_mode == amSleeping) continue;
    for (uint8_t k = 0; k < submap->numIntersectedSubmaps; k++) {
      const Submap* other = findSubmapByID(submap->intersectedSubmaps[k]);
      if (!other || other == submap || ((options & 0x01) && !other->isFrozen())) continue;
      if (other->findDeviceIndex(addr) == 255) continue;
      result.items[result.num++] = addr;
      // One sharing neighbour is enough; going on would enter the same device once per neighbour.
      break;
    }
  }
  return result;
}

uint8_t Map::commonDevicesCount(const Submap* s1, const Submap* s2) const {
  if (!s1 || !s2) return 0;
  uint8_t n = 0;
  for (uint8_t i = 0; i < s1->getDevicesCount(); i++) n += s2->findDeviceIndex(s1->getDeviceAddress(i)) != 255;
  return n;
}

// Links are kept on both sides, so they are dropped on both sides, and only when the two submaps
// share no device at all.
void Map::checkDisconnectIntersectedSubmap(Submap* s1, Submap* s2) {
  if (!s1 || !s2 || commonDevicesCount(s1, s2) != 0) return;
  s1->removeIntersectedSubmap(s2->id);
  s2->removeIntersectedSubmap(s1->id);
}

void Map::removeFromIntersectedSubmaps(uint8_t id) {
  for (uint8_t i = 0; i < getSubmapCount(); i++) {
    Submap* sm = getSubmap(i);
    uint8_t list[4];
    const uint8_t n = sm->getIntersectedSubmaps(list);
    uint8_t kept = 0;
    bool found = false;
    // Closes the gap in place: kept never gets ahead of k, so no entry is overwritten before it is
    // read. The first match is dropped, and a submap without a match is not written back.
    for (uint8_t k = 0; k < n; k++) {
      if (!found && list[k] == id) {
        found = true;
        continue;
      }
      list[kept++] = list[k];
    }
    if (found) sm->setIntersectedSubmaps(list, kept);
  }
}

// ---- range scale and limits ----------------------------------------------------------------

void Map::updateRangeScale() {
  mapRangeScale = MR_64M;
  rangeScaleMult = 1;
  for (uint8_t i = 0; i < getSubmapCount(); i++) {
    const uint8_t m = getSubmap(i)->maxDistanceM;
    // One limit above 64 m is enough to double the scale of the whole map: 0xD0 (80 m) switches to
    // 128 m, while 0xC0 (exactly 64 m) does not.
    if ((m & kLimitOn) && (m & kLimitMetres) > 64) {
      mapRangeScale = MR_128M;
      rangeScaleMult = 2;
      return;
    }
  }
}

// Largest member spacing over the listed (or, without ids, all) submaps that pass use.
template <typename F>
uint32_t Map::maxBeaconSpacing(const uint8_t* ids, uint8_t n, F use) {
  uint32_t best = 0;
  const uint8_t count = ids ? n : getSubmapCount();
  for (uint8_t i = 0; i < count; i++) {
    Submap* sm = ids ? findSubmapByID(ids[i]) : getSubmap(i);
    if (!sm || !use(sm)) continue;
    const uint32_t r = sm->findMaxRangeBetweenBeacons();
    if (r > best) best = r;
  }
  // The result is in millimetres. A spacing below 40, which includes 0 when no submap passed, is
  // replaced by the full range of the scale, 64000 or 128000.
  return best < 40 ? static_cast<uint32_t>(getMaxRangeM()) * 1000u : best;
}

uint32_t Map::findMaxRangeBetweenUsedBeacons(Device* tx, const uint8_t* ids, uint8_t n) {
  // Null ids must be caught here, because maxBeaconSpacing would take them as a request for all
  // submaps.
  if (!tx || !ids) return static_cast<uint32_t>(getMaxRangeM()) * 1000u;
  return maxBeaconSpacing(ids, n,
                          [tx](Submap* sm) { return sm->isInServiceArea(&tx->map_data.posGlobal.posMm, posGlobal); });
}

uint32_t Map::findMaxRangeBetweenBeacons_nia(Device*, const uint8_t* ids, uint8_t n) {
  if (!ids) return static_cast<uint32_t>(getMaxRangeM()) * 1000u;
  return maxBeaconSpacing(ids, n, [](Submap* sm) { return sm->submapIsActive(); });
}

uint32_t Map::findMaxRangeBetweenBeacons_ia() {
  return maxBeaconSpacing(nullptr, 0, [](Submap* sm) { return sm->submapIsActive(); });
}

// 0 as soon as one looked-at submap (non-empty, passing use) has no limit, else
// 0x80 | the largest metres. Without ids every submap is looked at.
template <typename F>
uint8_t Map::serviceDistanceLimit(const uint8_t* ids, uint8_t n, F use) {
  uint8_t metres = 0;
  const uint8_t count = ids ? n : getSubmapCount();
  for (uint8_t i = 0; i < count; i++) {
    const Submap* sm = ids ? findSubmapByID(ids[i]) : getSubmap(i);
    // Skipped submaps neither set nor lift a limit; if all are skipped, the result is 0x80, a
    // limit of 0 m. Limits of 30 m and 50 m give 0xB2, but one counted submap without a limit
    // turns that into 0.
    if (!sm || sm->getDevicesCount() == 0 || !use(sm)) continue;
    if (!(sm->maxDistanceM & kLimitOn)) return 0;
    const uint8_t m = sm->maxDistanceM & kLimitMetres;
    if (m > metres) metres = m;
  }
  return kLimitOn | metres;
}

uint8_t Map::findMaxDeviceDistanceService_nia(Device*, const uint8_t* ids, uint8_t n) {
  // The same value that an empty id list would give.
  if (!ids) return kLimitOn;
  return serviceDistanceLimit(ids, n, [](const Submap* sm) { return sm->submapIsActive(); });
}

uint8_t Map::findMaxDeviceDistanceService_ia() {
  return serviceDistanceLimit(nullptr, 0, [](const Submap* sm) { return sm->submapIsActive(); });
}

uint8_t Map::findMaxDeviceDistanceServiceTotal() {
  return serviceDistanceLimit(nullptr, 0, [](const Submap*) { return true; });
}

uint8_t Map::findMaxDeviceDistanceSubmaps(uint8_t addr) {
  uint8_t ids[4];
  // A device that is in no submap is given the limit of submap 0.
  if (!deviceSubmaps(addr, ids)) {
    ids[0] = 0;
    ids[1] = ids[2] = ids[3] = 255;
  }
  bool anyLimit = false;
  uint8_t metres = 0;
  for (uint8_t id : ids) {
    const Submap* sm = findSubmapByID(id);
    // Unlike serviceDistanceLimit, a submap without a limit is passed over here and does not lift
    // the others: 30 m together with an unlimited submap gives 0x9E.
    if (!sm || !(sm->maxDistanceM & kLimitOn)) continue;
    anyLimit = true;
    const uint8_t m = sm->maxDistanceM & kLimitMetres;
    if (m > metres) metres = m;
  }
  return anyLimit ? (kLimitOn | metres) : 0;
}

bool Map::isInAnyServiceArea(Vector3int* point, const uint8_t* submaps, uint8_t n) {
  for (uint8_t i = 0; submaps && i < n; i++) {
    Submap* sm = findSubmapByID(submaps[i]);
    if (sm && sm->isInServiceArea(point, posGlobal)) return true;
  }
  return false;
}

// ---- joining --------------------------------------------------------------------------------

void Map::reconnectIntersectedSubmaps(Submap* baseSubmap, float prevAngleXY) {
  if (!baseSubmap) return;
  // The base, the search flags and the cycle list are kept in the map between joins, so they are
  // set afresh before the base submap starts its search.
  reconnectBaseSubmap = baseSubmap;
  clearSubmapSearchFlags();
  submapCycleList.clear();
  clearSubmapSearchFlags();
  baseSubmap->reconnectIntersectedSubmapsNotCycled(prevAngleXY);
}

// Covers the submap and its direct neighbours, but not the neighbours of those.
void Map::checkBasePoint(Submap* submap) {
  if (!submap) return;
  submap->checkBasePoint();
  for (uint8_t i = 0; i < submap->numIntersectedSubmaps; i++) {
    if (Submap* sm = findSubmapByID(submap->intersectedSubmaps[i])) sm->checkBasePoint();
  }
}

void Map::mirrorAll() {
  for (uint8_t i = 0; i < getSubmapCount(); i++) {
    Submap* sm = getSubmap(i);
    sm->mirrorZeroY();
    sm->mirrored = !sm->mirrored;
    sm->shiftToRequiredPos(0);
  }
}

// At most one submap holds this role: enabling another id replaces it, and disabling an id that
// does not hold it changes nothing.
void Map::setSubmapForZ(uint8_t id, bool enable) {
  if (id == submapForZ) {
    if (!enable) submapForZ = 255;
  } else if (enable) {
    submapForZ = id;
  }
}
