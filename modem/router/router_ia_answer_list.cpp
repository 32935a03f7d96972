// Who answers an inverse time reset: the listening stationary beacon (a submap
// temperature measurement or map building), the mobiles of the answer list, and the
// stationary beacons whose turn it is; and the booking of the previous frozen cycle.
#include <algorithm>
#include <cstring>

#include "Device/device_by_address.h"
#include "dev_functions/oscill.h"
#include "map/map.h"
#include "map/submap.h"
#include "router/beacon_pairs.h"
#include "router/router.h"
#include "router/router_ia_state.h"
#include "router/us_cycle.h"
#include "soft_functions/cflash.h"

// Chooses which devices must answer the coming cycle and settles the account of the previous one,
// through the shared state ia and trAnswerNimbetsList. Each build starts from an empty list, may
// put one listening beacon in first, then fills up with mobiles. The scan cursors live in ia, so a
// scan resumes where the last one stopped. The frozen booking reads the previous list, listener
// and cycle index, and so has to run before the list is rebuilt and the index raised.
NimbetsList trAnswerNimbetsList;

namespace {

constexpr uint8_t kNoFilter = 255, kPlaceholderFilterId = 5;
constexpr uint8_t kTdmaCyclesMask = 0x07;
constexpr uint8_t kWholeListEvery = 4;

bool manualMeasurement() { return router.measurementDistancesContext.mode == mdmManual; }

bool awakeWithVersions(const Device* d) {
  return d && d->activity_mode != amSleeping && d->getDeviceFlag(DEV_FLAG_VERSIONS_READ);
}

// Bit per packed filter id of the submap's members other than the listener.
uint8_t getOwlSubmapFreqId(const Submap* sm, const Device* listener) {
  // Members with the same filter share a bit: packed ids 0, 2 and 2 give 0x05. A null submap gives
  // 0.
  uint8_t mask = 0;
  for (uint8_t i = 0; sm && i < sm->getDevicesCount(); ++i) {
    const Device* m = sm->getDevice(i);
    if (!m || m == listener) continue;
    const uint8_t id = getUltrasoundFilterId(m->ultrasoundTxFreq);
    if (id == kPlaceholderFilterId || id == kNoFilter) continue;
    mask = static_cast<uint8_t>(mask | (1u << packFilterId(id)));
  }
  return mask;
}

// The listener uses up one of the configured answers: with four configured, three are left for
// scanMobiles.
void listen(Device* owl, uint8_t mask) {
  ia.owlSubmapMeasurement.address = owl->address;
  ia.owlSubmapMeasurement.freq_id_mask = mask;
  addNimbetToAnswer(owl);
}

uint8_t fillOwlBuildSubmapData(const Device* owl) {
  uint8_t mask = 0;
  Map* map = router.getMap();
  for (uint8_t id : owl->deviceSubmaps) {
    const Submap* sm = id != 255 ? map->findSubmapByID(id) : nullptr;
    if (sm && !sm->isFrozen()) mask = static_cast<uint8_t>(mask | getOwlSubmapFreqId(sm, owl));
  }
  return mask;
}

// A stationary beacon that may listen for map building in this time reset.
enum class BuildCandidate : uint8_t { no, inactive, yes };
BuildCandidate buildCandidate(const Device* d) {
  if (!awakeWithVersions(d) || !d->isBeacon() || !router.getMap()->isInUnfrozenSubmap(d->address))
    return BuildCandidate::no;
  // Kept apart from "no" because a suitable beacon whose turn is not now makes scanMapBuilding
  // hand the turn back, while an unsuitable one does not.
  if (!d->owlIsActiveInCurrentTimeReset(0)) return BuildCandidate::inactive;
  return BuildCandidate::yes;
}

// One round-robin scan over n entries from *cursor; returns the beacon added, if any.
template <typename At>
bool scanForListener(uint8_t n, uint8_t* cursor, At at, bool* passedInactive) {
  // The cursor moves before the entry is read, so a scan starts behind the last beacon added and
  // comes to that one last. With n at 0 the loop is skipped, and so is the modulo by zero.
  for (uint8_t step = 0; step < n; ++step) {
    *cursor = static_cast<uint8_t>((*cursor + 1) % n);
    Device* d = at(*cursor);
    const BuildCandidate c = buildCandidate(d);
    if (c == BuildCandidate::inactive) {
      *passedInactive = true;
      ia.toggleMapBuildN =
          std::max<uint8_t>(ia.toggleMapBuildN, static_cast<uint8_t>((d->ultrasoundTDMAMode & kTdmaCyclesMask) + 1));
    }
    if (c != BuildCandidate::yes) continue;
    listen(d, fillOwlBuildSubmapData(d));
    return true;
  }
  return false;
}

void scanMapBuilding() {
  Map* map = router.getMap();
  const Submap* sel = map->getSelectedSubmap();
  // With a submap selected, its members are scanned alone except when mapBuildCycle is a multiple
  // of 4; then beacons outside it get their chance.
  const bool wholeList = !sel || ia.mapBuildCycle % kWholeListEvery == 0;
  const uint8_t savedOwls = ia.scanOwlsCounter, savedSel = ia.scanOwlsCounterSel;
  ia.toggleMapBuildN = 0;
  bool passedInactive = false;
  bool added = false;
  if (wholeList) {
    const uint8_t n = router.getDevicesCount();
    if (n > 1)
      added = scanForListener(static_cast<uint8_t>(n - 1), &ia.scanOwlsCounter,
                              [](uint8_t i) { return router.getDevice(static_cast<uint8_t>(i + 1)); }, &passedInactive);
  } else {
    added = scanForListener(sel->getDevicesCount(), &ia.scanOwlsCounterSel,
                            [sel](uint8_t i) { return sel->getDevice(i); }, &passedInactive);
  }
  if (!added && passedInactive) {
    // The beacon's turn comes in a later time reset: try again in the next cycle.
    ia.mapBuildTurn = !ia.mapBuildTurn;
    ia.scanOwlsCounter = savedOwls;
    ia.scanOwlsCounterSel = savedSel;
  }
}

uint8_t configuredAnswers() { return saveable_data_cflash.router_saveable.numNimbetsAnswersPerCycle; }

// The mobiles of the list, round robin; a beacon pair answers together, lower address first.
void scanMobiles() {
  const uint8_t n = router.getDevicesCount();
  for (uint8_t step = 1; step < n && ia.numNimbetsInCurrentCycle < configuredAnswers(); ++step) {
    // Steps through entries 1 to n-1 and leaves out entry 0: with n = 5 a cursor of 3 goes to 4,
    // then to 1. With n = 1 the loop never starts, which keeps the divisor above zero.
    ia.scanDevicesCounter = static_cast<uint8_t>(ia.scanDevicesCounter % (n - 1) + 1);
    Device* d = router.getDevice(ia.scanDevicesCounter);
    // The contains test keeps out a listening beacon that was added before this scan.
    if (!awakeWithVersions(d) || !isNimbetCurrently(d) || trAnswerNimbetsList.contains(d->address)) continue;
    const BeaconsPair* pair = beaconsCombinations.findPair(d->address);
    const uint8_t partner = pair ? pair->partnerOf(d->address) : d->address;
    if (partner < d->address) continue;  // listed with its partner
    addNimbetToAnswer(d);
    if (partner != d->address) {
      // The limit is checked per loop pass, not here, so a pair can take the count one above the
      // configured number.
      if (Device* p = router.findDevice(partner)) addNimbetToAnswer(p);
    }
  }
}

// All dual-radio beacons together count as one: three other mobiles, two dual-radio beacons and
// the extra slot give 5.
void recountMaxNimbets(bool extraSlot) {
  ia.maxNimbetsNum = extraSlot ? 1 : 0;
  bool dualCounted = false;
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    const Device* d = router.getDevice(i);
    if (!isNimbetCurrently(d)) continue;
    if (d->isBeaconDualRadio()) {
      if (dualCounted) continue;
      dualCounted = true;
    }
    if (ia.maxNimbetsNum < 255) ++ia.maxNimbetsNum;
  }
}

// The extra slot is dropped only when the whole map is frozen, no temperature measurement runs and
// the update rate boost is on.
bool extraNimbetReplySlot() {
  return !router.getMap()->isAllFrozen() || ia.temperatureMeasureDevice != 0 || !router.isUpdateRateBoost();
}

// Failed time resets counted, then the device no longer waits.
void book(Device* d) {
  router_count_failed_time_resets(d);
  d->setWaitingTRAnswer(false);
}

}  // namespace

bool NimbetsList::contains(uint8_t address) const {
  // Address 77 is bit 5 of byte 9.
  if (mode) return mask[address / 8] & (1u << (address % 8));
  return std::find(addresses, addresses + count, address) != addresses + count;
}

void addNimbetToAnswer(Device* dev) {
  if (!dev) return;
  NimbetsList& l = trAnswerNimbetsList;
  if (l.mode) {
    l.mask[dev->address / 8] = static_cast<uint8_t>(l.mask[dev->address / 8] | (1u << (dev->address % 8)));
  } else if (l.count < NIMBETS_LIST_ARRAY_MAX) {
    l.addresses[l.count++] = dev->address;
  } else {
    // A full array drops the device before its waiting flag is set, so no answer is expected from
    // it.
    return;
  }
  dev->setWaitingTRAnswer(true);
  if (dev->isBeaconDualRadio()) {
    ia.isAnyNimbetDualRadio = true;
    // Further dual-radio beacons are listed and marked as waiting, but share the slot already
    // counted.
    if (ia.dualRadioSlotFilled) return;
    ia.dualRadioSlotFilled = true;
  }
  if (ia.numNimbetsInCurrentCycle < 255) ++ia.numNimbetsInCurrentCycle;
}

void addAnswerNimbetsList() {
  trAnswerNimbetsList = NimbetsList();
  trAnswerNimbetsList.mode = configuredAnswers() > NIMBETS_LIST_ARRAY_MAX ? 1 : 0;
  ia.numNimbetsInCurrentCycle = 0;
  ia.owlSubmapMeasurement = OwlSubmapMeasurement();
  ia.dualRadioSlotFilled = false;
  ia.isAnyNimbetDualRadio = false;
  ++ia.mapBuildCycle;
  // Uses toggleMapBuildN from an earlier scan, as this cycle's scan runs below. A value of 0 or 1
  // flips the turn on each build, 4 on every fifth mapBuildCycle.
  const uint8_t every = ia.toggleMapBuildN > 1 ? static_cast<uint8_t>(ia.toggleMapBuildN + 1) : 1;
  if (ia.mapBuildCycle % every == 0) ia.mapBuildTurn = !ia.mapBuildTurn;
  Map* map = router.getMap();
  bool building = !oscill_active_mode() && !map->isAllFrozen() && ia.mapBuildTurn && !manualMeasurement();
  Device* tm = ia.temperatureMeasureDevice ? router.findDevice(ia.temperatureMeasureDevice) : nullptr;
  const Submap* tmSubmap = tm ? map->findSubmapByID(ia.temperatureMeasureSubmap) : nullptr;
  // A temperature measurement goes before map building, since a cycle has room for one listener
  // only.
  if (tmSubmap && !manualMeasurement()) {
    listen(tm, getOwlSubmapFreqId(tmSubmap, tm));
    building = false;
  }
  if (building) scanMapBuilding();
  scanMobiles();
  if (ia.numNimbetsInCurrentCycle < configuredAnswers()) recountMaxNimbets(extraNimbetReplySlot());
}

void router_count_failed_time_resets_frozen() {
  recountMaxNimbets(extraNimbetReplySlot());
  const uint8_t index = ia.timeResetIndex;
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    Device* d = router.getDevice(i);
    if (!d) continue;
    const bool listening = d->address == ia.owlSubmapMeasurement.address;
    if (isNimbetCurrently(d) || listening) {
      if (trAnswerNimbetsList.contains(d->address)) book(d);
      continue;
    }
    // A schedule that names no cycle count is taken as one cycle.
    const uint8_t n = std::max<uint8_t>(static_cast<uint8_t>(d->owlReplySlot & 0xFF), 1);
    // The high byte is the beacon's turn, the low byte the number of cycles in its schedule. With
    // 0x0203 it waits when index is 7, since 8 % 3 = 2, and is booked on the next call with index
    // 8.
    const uint8_t k = static_cast<uint8_t>(d->owlReplySlot >> 8);
    if (k == index % n) book(d);
    // Comes after the booking because a beacon with a one-cycle schedule matches both tests: its
    // old wait is cleared first, then the new one is set.
    if (k == static_cast<uint8_t>(index + 1) % n) d->setWaitingTRAnswer(true);
  }
}

OwlSubmapMeasurement getOwlSubmapMeasurement_ia() { return ia.owlSubmapMeasurement; }
uint8_t getNumNimbetsInCurrentCycle_ia() { return ia.numNimbetsInCurrentCycle; }
uint8_t getMaxNimbetsNum_ia() { return ia.maxNimbetsNum; }
bool anyNimbetDualRadio() { return ia.isAnyNimbetDualRadio; }

void setTemperatureMeasureDevice(Device* device, uint8_t submapId) {
  // Address 0 is what the list builder and extraNimbetReplySlot read as no measurement running, so
  // passing null ends it.
  ia.temperatureMeasureDevice = device ? device->address : 0;
  ia.temperatureMeasureSubmap = device ? submapId : 255;
}
