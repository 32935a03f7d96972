// The per-cycle update of one submap: range preprocessing, the first list and member
// order, one build pass (or, frozen, positioning only) and the adoption of the result
// into the submap's frame.
#include <cstdint>
#include <initializer_list>

#include "main/adjust_sys.h"
#include "map/map.h"
#include "map/submap.h"
#include "map/submap_build.h"
#include "router/router.h"
#include "router/us_cycle.h"

namespace {

// Bounds the work of preprocessRangesMatrix2: each rejected pair counts one, and at 100 the search
// stops even if some triangles still fail.
constexpr uint8_t kMaxTriangleRejections = 100;
// Upper bound for getZeroCloseBeacon: a member at this distance from the origin or farther is not
// chosen.
constexpr int32_t kFarFromOriginMm = 10050000;
constexpr float kStubScore = 100000.0f;

// The position case arrays of one update (one case per member and per positioned
// transmitter). They are freed on every way out of the update.
class UpdateCases {
 public:
  UpdateCases() = default;
  UpdateCases(const UpdateCases&) = delete;
  UpdateCases& operator=(const UpdateCases&) = delete;
  ~UpdateCases() {
    for (uint8_t i = 0; i < n_; i++) {
      delete[] devices_[i]->map_data.mapPosCases;
      // give and getMapPosCase read null as "no case", so a stale pointer here would block the
      // allocation of the next update and point at freed memory.
      devices_[i]->map_data.mapPosCases = nullptr;
    }
  }
  // A device that already has a case is skipped, so a transmitter that is also a member is
  // recorded and freed once. With all five slots taken a further device gets no case, and
  // getMapPosCase then returns null for it.
  void give(Device* d) {
    if (!d || d->map_data.mapPosCases || n_ >= kSlots) return;
    d->map_data.mapPosCases = new tmap_position[1];
    devices_[n_++] = d;
  }

 private:
  static constexpr uint8_t kSlots = 5;
  Device* devices_[kSlots] = {};
  uint8_t n_ = 0;
};

// A null device counts as awake, so an address without a device does not start the hand-over in
// chooseStartBeacon.
bool isAsleep(const Device* d) { return d && d->activity_mode == amSleeping; }

}  // namespace

// ---- update -----------------------------------------------------------------------------

uint8_t Submap::minRangesFor(MapBuildMode mode) const {
  // The range count a cycle must reach before update lets updateState run. A general submap needs
  // 3 while it is being built and 2 once frozen, a two-beacon one needs 1 and then 2. Simulated
  // distances lift the demand altogether.
  if (mode == SimulatedDistances || dontCheckDistCount) return 0;
  const bool frozen = isFrozen();
  switch (beaconsNumMode) {
    case BNM_1:
      return frozen ? 1 : 0;
    case BNM_2:
      return frozen ? 2 : 1;
    case BNM_3:
      return 2;
    default:
      return frozen ? 2 : 3;
  }
}

// True means that the update passed its gates, not that a build took place: with too few ranges it
// still returns true without calling updateState.
bool Submap::update(Device* pdevice_tx, MapBuildMode mode) {
  if (!pdevice_tx) return false;
  if (devicesList.currentCount == 0) setStable(false);
  if (!isFrozen()) {
    // An unfrozen submap waits while the removal delay of one of its members is running; a frozen
    // one does not look at the delay.
    for (uint8_t i = 0; i < devicesList.currentCount; i++) {
      const Device* d = getDevice(i);
      if (d && d->removeDelaySec != 0) return false;
    }
  }
  checkBeaconsNumMode();
  if (isInverseSystem()) {
    updateState(pdevice_tx, 0);
    return true;
  }
  const uint8_t minRanges = minRangesFor(mode);
  const bool countPrevCycle =
      router.isFrozenCycleMode() && router.curUsTransmitTimingMode == calcPosAfterNextTimeReset;
  const uint8_t n = countPrevCycle ? get_router_num_ranges_was_read_prev_nia() : get_router_num_ranges_was_read_nia();
  if (n >= minRanges) updateState(pdevice_tx, minRanges);
  return true;
}

// Tries trilaterationStartAdr, then the previous base, then the member closest to the origin. A
// wanted address that is not a member goes straight to the closest member, without trying the
// previous base on the way.
uint8_t Submap::chooseStartBeacon() {
  findFixedBeacon();
  uint8_t wanted = trilaterationStartAdr;
  if (wanted == 0) wanted = prevMapCase.first_trilat.adr_base;
  if (wanted != 0 && findDeviceIndex(wanted) == 255) wanted = 0;
  if (wanted == 0) wanted = getZeroCloseBeacon();
  if (!isAsleep(findDevice(wanted))) return wanted;
  // A sleeping start beacon hands over to the next awake member from the next update.
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    const uint8_t addr = devicesList.devices[i].address;
    const Device* d = getDevice(i);
    if (addr == wanted || !d || isAsleep(d)) continue;
    trilaterationStartAdr = addr;
    setUpdatedFlag();
    updateStartAddr(false);
    break;
  }
  return wanted;
}

bool Submap::updateState(Device* pdevice_tx, uint8_t minRangesNum) {
  checkBeaconsNumMode();
  if (!submapIsActive() || !pdevice_tx) return false;
  const bool frozen = isFrozen();
  const uint8_t wanted = frozen ? trilaterationStartAdr : chooseStartBeacon();
  markAllTrustable();
  // The first pass clears unuseful ranges and counts the rest, and the second judges triangles on
  // what remains, so their order matters. A frozen submap skips the first pass and with it the
  // count test.
  if (!frozen && preprocessRangesMatrix1() < minRangesNum) return false;
  preprocessRangesMatrix2();
  UpdateCases cases;
  if (pdevice_tx->isNimbet()) {
    cases.give(pdevice_tx);
    copyMapPosToCases(pdevice_tx, notReady);
  }
  if (frozen) {
    // Members of a frozen submap get no cases here, so getMapPosCaseLocation falls back to their
    // stored positions.
    submapCalc.frozenBeacons = SubmapBeaconsList();
  } else {
    forceBeaconsFirst();
    // This has to follow forceBeaconsFirst, which rewrites adr_base for three or more members and
    // would undo the 0 set here.
    if (checkPrevMapCaseFail()) prevMapCase.first_trilat.adr_base = 0;
    submapCalc.frozenBeacons = router.getMap()->getCommonDevicesInAnotherSubmaps(this, 1);
    for (uint8_t i = 0; i < devicesList.currentCount; i++) {
      const SubmapDevice& m = devicesList.devices[i];
      Device* d = m.address == 255 ? nullptr : router.findDevice(m.address);
      if (!d) continue;
      cases.give(d);
      if (tmap_position* c = getMapPosCase(d)) {
        // Only the height is carried into the build; x and y start at 0 and notReady marks them as
        // not yet found. setFrozenBeaconsPos below puts the stored position back for beacons
        // shared with other submaps, so it must run after this loop.
        c->posMm = Vector3int(0, 0, m.posMm.z);
        c->mapPosState = notReady;
      }
    }
    // A stationary transmitter starts from where it stands.
    copyMapPosToCases(pdevice_tx, notReady);
    setFrozenBeaconsPos();
  }
  // Taken before the build because forceBeaconsFirst in adoptBuild can change angleXY through
  // checkAngle, while reconnectIntersectedSubmaps is to be given the earlier angle.
  const float prevAngle = angleXY;
  const bool trilaterationBuild = runBuildPass(pdevice_tx, wanted, frozen);
  adoptBuild(pdevice_tx, prevAngle, frozen, trilaterationBuild);
  return true;
}

// One build pass; true when it used the trilateration builder (also when that failed).
bool Submap::runBuildPass(Device* tx, uint8_t wanted, bool frozen) {
  centralBeaconBuilt = nullptr;
  submapCalc.startCase(this);
  shuffleBeacons();
  // Clears the marks of earlier passes on members and transmitter, so that a mark found later was
  // set by this pass.
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    if (Device* d = getDevice(i)) d->setPosCalculated(false);
  }
  tx->setPosCalculated(false);
  if (wanted == 0) firstTrilatRes = prevMapCase.first_trilat;
  bool trilaterationBuild = false;
  if (frozen) {
    // Nothing is built for a frozen submap: its visible members count as positioned already, at
    // their stored places, before the mobile device is attached.
    for (uint8_t i = 0; i < devicesList.currentCount; i++) {
      Device* d = getDevice(i);
      if (d && d->isActiveVisible()) d->setPosCalculated(true);
    }
  } else {
    bool built = false;
    switch (beaconsNumMode) {
      case BNM_1:
        built = unolaterateFirst();
        break;
      case BNM_2:
        built = bilaterateFirst(wanted);
        break;
      case BNM_3:
        built = build3BeaconsMap(wanted);
        break;
      default:
        trilaterationBuild = true;
        built = trilaterate(wanted);
        break;
    }
    if (!built) return trilaterationBuild;
    submapCalc.saveFirst4Case(firstTrilatRes);
    submapCalc.addDR(this, centralBeaconBuilt);
    // The members are turned into the submap's angle before attachMobileDevice runs, so the mobile
    // device is positioned against the turned cases.
    translateToAbs(tx);
  }
  attachMobileDevice(tx);
  submapCalc.saveResCase(this);
  return trilaterationBuild;
}

// A mobile transmitter of an unfrozen submap is positioned in the frame of this pass's
// fresh build (base at the origin, turned by angleXY, mirrored), which the submap does
// not adopt; after an axis shift or a join that turned the members about another centre
// the adopted frame can differ from it. Frozen submaps, which tracking uses, position
// in the stored frame.
void Submap::adoptBuild(Device* tx, float prevAngle, bool frozen, bool trilaterationBuild) {
  // Here only the transmitter can move; the stored member positions stay as they are. It needs a
  // case, a position calculated in this submap and a place inside the service area, which is
  // tested in plane coordinates.
  if (frozen || tx->isNimbet()) {
    tmap_position* c = getMapPosCase(tx);
    if (c && tx->isPosCalculatedCurrentSubmap() && isInServiceArea(&c->posMm, posPlane)) setDeviceLocation(tx, c, true);
    return;
  }
  setUpdatedFlag();
  forceBeaconsFirst();
  if (trilaterationBuild) {
    selectAndConvertCase(tx);
  } else {
    selectAndConvertCaseStub(tx);
  }
  shiftToFixedBeacon();
  // Global positions are recalculated after the members were adopted and shifted; done earlier,
  // they would describe the plane as it was before.
  recalcGlobalPositions(0);
  router.getMap()->reconnectIntersectedSubmaps(this, prevAngle);
  if (router.beacons2Axes.axis_zero_adr != 0) router.shiftToAxis(router.beacons2Axes);
}

// ---- range preprocessing ------------------------------------------------------------------

void Submap::markAllTrustable() {
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    if (Device* d = getDevice(i)) d->setDeviceFlag(DEV_FLAG_NOT_TRUSTED, false);
  }
}

// Counts ordered pairs, so one measured pair of visible members adds up to 2. A threshold of 3 is
// therefore not met by a single pair: two measured pairs, giving 4, are needed.
uint8_t Submap::preprocessRangesMatrix1() {
  uint8_t usable = 0;
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    Device* a = getDevice(i);
    if (!a) continue;
    a->map_data.map_flags = 0;
    for (uint8_t j = 0; j < devicesList.currentCount; j++) {
      Device* b = j == i ? nullptr : getDevice(j);
      if (!b) continue;
      if (a->rangesContainer.isRangeUnuseful(b->address)) {
        a->clearRange(b);
        continue;
      }
      // A range in either direction is enough for the count; the stricter demand for both
      // directions comes in preprocessRangesMatrix2.
      if (a->isActiveVisible() && b->isActiveVisible() && (a->get3dRange(b, 0) != 0 || b->get3dRange(a, 0) != 0)) {
        usable++;
      }
    }
  }
  return usable;
}

// Looks for a third visible member c whose two ranges are together too short to span a and b. With
// r_ab 9000, r_ac 3000, r_bc 4000 and maxDiff 500, 9000 exceeds 7500 and the pair fails. Both
// indexes must name existing devices, since b is used without a null test; the caller checks this.
bool Submap::pairFailsTriangle(uint8_t ia, uint8_t ib, uint32_t r_ab, uint32_t maxDiff) {
  Device* a = getDevice(ia);
  Device* b = getDevice(ib);
  if (!b->isActiveVisible()) return false;
  for (uint8_t k = 0; k < devicesList.currentCount; k++) {
    Device* c = k == ia || k == ib ? nullptr : getDevice(k);
    if (!c || !c->isActiveVisible()) continue;
    const uint32_t r_ac = get2dRange(a, c, 1);
    const uint32_t r_bc = get2dRange(b, c, 1);
    // A zero range means no measurement, so this member can neither confirm nor reject the pair.
    if (r_ac == 0 || r_bc == 0) continue;
    // Summed in 64 bits, because two large 32-bit ranges could wrap to a small sum and reject a
    // good pair.
    if (static_cast<uint64_t>(r_ab) > static_cast<uint64_t>(r_ac) + r_bc + maxDiff) return true;
  }
  return false;
}

void Submap::preprocessRangesMatrix2() {
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    if (Device* d = getDevice(i)) d->rangesContainer.selectAll();
  }
  // A frozen submap keeps every range selected and skips the triangle test.
  if (isFrozen()) return;
  const uint32_t maxDiff = router.getMap()->trilaterationTriangleMaxDiff;
  uint8_t nFailed = 0;
  bool failedPass = true;
  // Each rejection changes which ranges later triangles can use, so the pairs are checked again
  // until a whole pass rejects nothing or the cap is reached.
  while (failedPass && nFailed < kMaxTriangleRejections) {
    failedPass = false;
    for (uint8_t i = 0; i < devicesList.currentCount; i++) {
      Device* a = getDevice(i);
      if (!a || !a->isActiveVisible()) continue;
      for (uint8_t j = 0; j < devicesList.currentCount && nFailed < kMaxTriangleRejections; j++) {
        Device* b = j == i ? nullptr : getDevice(j);
        if (!b) continue;
        const uint32_t r_ab = get2dRange(a, b, 1);
        const uint32_t r_ba = get2dRange(b, a, 1);
        const bool fails = r_ab != 0 && r_ba != 0 && pairFailsTriangle(i, j, r_ab, maxDiff);
        if (r_ab != 0 && r_ba != 0 && !fails) continue;
        // Reached by a pair without a range in both directions and by a pair that failed its
        // triangle. Only the failed one is counted and asks for another pass; otherwise missing
        // ranges would use up the cap.
        a->unselectUsRange(b);
        b->unselectUsRange(a);
        if (!fails) continue;
        nFailed++;
        failedPass = true;
      }
    }
  }
}

// ---- first list and member order ------------------------------------------------------------

void Submap::forceBeaconsFirst() {
  if (devicesList.currentCount < 3) return;
  const tdevices_trilaterated old = prevMapCase.first_trilat;
  uint8_t list[4] = {0, 0, 0, 0};
  for (uint8_t i = 0; i < 4 && i < devicesList.currentCount; i++) list[i] = devicesList.devices[i].address;
  const SubmapBeaconsList shared = router.getMap()->getCommonDevicesInAnotherSubmaps(this, 0);
  if (shared.num > 1) {
    // A joined submap keeps its shared beacons as base and second beacon.
    list[0] = shared.items[0];
    list[1] = shared.items[1];
    list[2] = list[3] = 0;
    uint8_t next = 2;
    // Fills the two remaining places in member order. With members 5, 6, 7, 8 and shared beacons
    // 7, 8 the list becomes 7, 8, 5, 6; a place without a candidate stays 0.
    for (uint8_t i = 0; i < devicesList.currentCount && next < 4; i++) {
      const uint8_t addr = devicesList.devices[i].address;
      if (addr != list[0] && addr != list[1]) list[next++] = addr;
    }
  }
  tdevices_trilaterated& f = prevMapCase.first_trilat;
  f.adr_base = list[0];
  f.adr_1 = list[1];
  f.adr_2 = list[2];
  f.adr_3 = list[3];
  // Both copies are written, so that adoptFirstList later takes over this same list.
  submapCalc.curMapCases[0].first_trilat = f;
  checkAngle(old);
}

void Submap::checkAngle(tdevices_trilaterated old) {
  const tdevices_trilaterated& f = prevMapCase.first_trilat;
  // The angle is refreshed only when the base or the second beacon changes. A list that lacked
  // either has nothing to compare with, and a change of the third or fourth beacon does not
  // matter.
  if (old.adr_base == 0 || old.adr_1 == 0) return;
  if (old.adr_base != f.adr_base || old.adr_1 != f.adr_1) updateAngleXY();
}

bool Submap::checkPrevMapCaseFail() {
  const tdevices_trilaterated& f = prevMapCase.first_trilat;
  // A missing base is a failure by itself; an empty place or an address without a device is passed
  // over.
  if (f.adr_base == 0) return true;
  for (uint8_t adr : {f.adr_base, f.adr_1, f.adr_2, f.adr_3}) {
    const Device* d = adr == 0 ? nullptr : findDevice(adr);
    if (d && d->cantBeBase()) return true;
  }
  return false;
}

// Returns 0 for an empty list. The comparison is strict, so of two members equally far from the
// origin the earlier one wins.
uint8_t Submap::getZeroCloseBeacon() const {
  uint8_t best = 0;
  int32_t bestLen = kFarFromOriginMm;
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    const int32_t len = devicesList.devices[i].posMm.getLength2d();
    if (len < bestLen) {
      bestLen = len;
      best = devicesList.devices[i].address;
    }
  }
  return best;
}

// Checks that the first n entries are a permutation of 0 to n-1. For n = 4, {0, 2, 1, 3} passes,
// while {0, 0, 1, 2} fails on the repeated 0.
bool Submap::shuffledOk() const {
  const uint8_t n = devicesList.currentCount < 4 ? devicesList.currentCount : 4;
  bool seen[4] = {false, false, false, false};
  for (uint8_t i = 0; i < n; i++) {
    const uint8_t v = beaconsShuffledIndexes[i];
    if (v >= n || seen[v]) return false;
    seen[v] = true;
  }
  return true;
}

void Submap::shuffleBeacons() {
  const uint8_t n = devicesList.currentCount < 4 ? devicesList.currentCount : 4;
  // The previous order is reused only while the member count is unchanged and the order is still a
  // valid permutation. The initial ind_mix of 255 fails the range test, so a first pass starts
  // with 0, 1, 2, 3.
  bool reuse = devicesList.currentCount == prevDeviceCount;
  for (uint8_t i = 0; i < n && reuse; i++) reuse = prevMapCase.ind_mix[i] < n;
  if (reuse) {
    for (uint8_t i = 0; i < n; i++) beaconsShuffledIndexes[i] = prevMapCase.ind_mix[i];
    reuse = shuffledOk();
  }
  if (!reuse) {
    for (uint8_t i = 0; i < 4; i++) beaconsShuffledIndexes[i] = i;
  }
  prevDeviceCount = devicesList.currentCount;
}

uint8_t Submap::getRangedShuffledIndex(Device* device, uint8_t startIndex) {
  // The result is a place in the shuffled order, not a member index; getShuffledIndex turns it
  // into one. Only the first four places are searched, and 255 means no partner with a range.
  if (!device || startIndex >= devicesList.currentCount || !device->isActiveVisible()) return 255;
  for (uint8_t i = startIndex; i < devicesList.currentCount && i < 4; i++) {
    Device* d = getDevice(getShuffledIndex(i));
    if (d && d != device && device->get3dRange(d, 1) != 0) return i;
  }
  return 255;
}

// ---- position cases and adoption ---------------------------------------------------------------

tmap_position* Submap::getMapPosCase(Device* device) const { return device ? device->map_data.mapPosCases : nullptr; }

Vector3int* Submap::getMapPosCaseLocation(SubmapDevice* sdev) const {
  if (!sdev) return nullptr;
  Device* d = router.findDevice(sdev->address);
  if (d && d->map_data.mapPosCases) return &d->map_data.mapPosCases->posMm;
  return &sdev->posMm;
}

void Submap::copyMapPosToCases(Device* device, MapPosState state) {
  tmap_position* c = getMapPosCase(device);
  if (!c) return;
  // A member starts from its stored plane position; another device has only a global one, which
  // must be converted first.
  if (const SubmapDevice* sdev = findSubmapDevice(device->address)) {
    c->posMm = sdev->posMm;
  } else {
    global2Plane(&device->map_data.posGlobal.posMm, &c->posMm);
  }
  c->mapPosState = state;
}

void Submap::setFrozenBeaconsPos() {
  const SubmapBeaconsList& list = submapCalc.frozenBeacons;
  for (uint8_t i = 0; i < list.num && i < 4; i++) copyMapPosToCases(findDevice(list.items[i]), ultrasound);
}

void Submap::translateToAbs(Device* /*deviceTx*/) {
  const Vector3int origin(0, 0, 0);
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    tmap_position* c = getMapPosCase(getDevice(i));
    if (!c) continue;
    // A turn by 0 is the identity; skipping it keeps the rounding of the turn away.
    if (angleXY != 0.0f) c->posMm.rotateXY(angleXY, &origin);
    if (mirrored) c->posMm.mirror(angleXY, &origin);
  }
}

void Submap::applyAdoptedCases(Device* deviceTx) {
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    Device* d = getDevice(i);
    const tmap_position* c = getMapPosCase(d);
    // A case that is still notReady was not solved, so the stored position of that member is kept.
    if (c && c->mapPosState != notReady) setDeviceLocation(d, c, false);
  }
  const tmap_position* c = getMapPosCase(deviceTx);
  // A transmitter that is a member was already handled in the loop; this test keeps it from being
  // placed twice.
  if (c && c->mapPosState != notReady && findDeviceIndex(deviceTx->address) == 255) {
    setDeviceLocation(deviceTx, c, false);
  }
}

namespace {
void adoptFirstList(tmap_case& prev, const tmap_case& built) {
  // A list without a base is not adopted, so the earlier one remains available as the start of the
  // next update.
  if (built.first_trilat.adr_base != 0) prev.first_trilat = built.first_trilat;
}
}  // namespace

void Submap::selectAndConvertCase(Device* deviceTx) {
  const tmap_case& built = submapCalc.curMapCases[0];
  for (uint8_t i = 0; i < devicesList.currentCount; i++) {
    const uint8_t addr = devicesList.devices[i].address;
    if (addr != 255) router.setDeviceMobileUseful(addr, true);
    // shuffleBeacons reads this order at the next pass, so an adopted order is tried again first.
    if (i < 4) prevMapCase.ind_mix[i] = built.ind_mix[i];
  }
  applyAdoptedCases(deviceTx);
  prevMapCase.dr = built.dr;
  adoptFirstList(prevMapCase, built);
  setStable(true);
}

void Submap::selectAndConvertCaseStub(Device* deviceTx) {
  for (uint8_t i = 0; i < devicesList.currentCount && i < 4; i++) prevMapCase.ind_mix[i] = beaconsShuffledIndexes[i];
  applyAdoptedCases(deviceTx);
  prevMapCase.dr = kStubScore;
  adoptFirstList(prevMapCase, submapCalc.curMapCases[0]);
  setStable(true);
}
