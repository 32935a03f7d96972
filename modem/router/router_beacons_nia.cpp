// Non-inverse system: the stationary beacons that listen to a mobile beacon in its
// cycle, the search for a submap when the mobile has lost its position, and the
// hand-overs by simple scan or by maximum signal.
#include <cstdint>

#include "Device/mobile_device.h"
#include "dev_functions/oscill.h"
#include "main/localtime.h"
#include "map/map.h"
#include "router/router.h"
#include "soft_functions/cflash.h"
#include "utils/gen_utils.h"

namespace {

constexpr uint8_t kMaxBeaconsPerMobile = 8;
constexpr uint8_t kNoPosCounterMax = 250;
constexpr uint8_t kNoPosSearchAfter = 3;
constexpr uint32_t kHandoverSpeedMarginMm = 2000;
constexpr uint32_t kSimpleScanLimit = 1000000;
constexpr uint8_t kSearchDeviceSubmaps = 4;
constexpr uint8_t kSubmapBeaconsMax = 4;  // members of one submap

uint8_t firstSubmapId(const Map& map) {
  const Submap* sm = map.getSubmap(0);
  return sm ? sm->id : 255;
}

// The negated test also catches NaN, which a plain v <= 0 would let through. Both bounds come
// before the cast because converting a float outside the uint32_t range is undefined.
uint32_t drawUpTo(float v) {
  if (!(v > 0.0f)) return rng_random(0);
  if (v >= 4294967295.0f) return rng_random(0xFFFFFFFFu);
  return rng_random(static_cast<uint32_t>(v));
}

}  // namespace

// Clamped rather than cut to 32 bits, so that a mobile silent for days draws from the
// widest range instead of a wrapped small one.
uint32_t handoverRadiusMm(const MobileDevice* mobile) {
  // The radius grows with the time since the mobile's last update. With maxSpeed 1000 and 0.5 s
  // elapsed it is (1000 + 2000) * 0.5 = 1500. A clock that stands still or steps back gives 0.
  const double elapsed = getCurrentTimeSec() - mobile->lastUpdateTimeSec;
  const double dr = (static_cast<double>(mobile->maxSpeed) + kHandoverSpeedMarginMm) * elapsed;
  if (!(dr > 0.0)) return 0;
  if (dr >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(static_cast<uint64_t>(dr));
}

// Ends any search and puts the mobile on the map's first submap. An empty map gives id 0 instead
// of 255, so currentSubmapId never reads as "none" after this call.
void Router::setNimbetSubmapNone(MobileDevice* mobile) {
  mobile->switchToSubmapSearch(ssmNone);
  const uint8_t id = map.getSubmapCount() ? firstSubmapId(map) : 0;
  mobile->currentSubmapId = id;
  mobile->lastSubmapId = id;
}

// Marks one submap's beacons as useful and returns the new total, or n unchanged when the submap
// is unknown or does not fit. A submap is taken whole or not at all: with n = 6 and four beacons,
// 10 exceeds 8, so nothing is marked and 6 comes back.
uint8_t Router::setNextSubmapBeacons_nia(MobileDevice* mobile, uint8_t submapId, uint8_t n) {
  if (submapId == 255) return n;
  const Submap* sm = map.findSubmapByID(submapId);
  if (!sm) return n;
  uint8_t found[kSubmapBeaconsMax];
  uint8_t count = sm->getNumberOfBeaconsToScan();
  // The clamp keeps the count handed to getSubmapBeacons within the found array.
  if (count > kSubmapBeaconsMax) count = kSubmapBeaconsMax;
  sm->getSubmapBeacons(found, &count);
  if (n == 0 && mobile->isNimbet()) mobile->submapSearchId = submapId;
  if (n + count > kMaxBeaconsPerMobile) return n;
  for (uint8_t i = 0; i < count; ++i) setDeviceMobileUseful(found[i], true);
  return static_cast<uint8_t>(n + count);
}

// Picks the beacons for the mobile's cycle: normally those of its current or last submap plus the
// hand-over submap, but a search takes over once the position has been missing for long enough.
void Router::selectNextBeacons_nia(MobileDevice* mobile) {
  if (!mobile) return;
  if (map.getSubmapCount() <= 1) setNimbetSubmapNone(mobile);
  if (mobile->currentSubmapId != 255) mobile->switchToSubmapSearch(ssmNone);
  // A reference, so the count persists in the mobile between calls. It stops at 250 because a wrap
  // to 0 would break off a running search. The search starts on the fourth notReady call in a row.
  uint8_t& counter = mobile->map_data.noPosCounter;
  if (mobile->getMapPosState() != notReady)
    counter = 0;
  else if (counter < kNoPosCounterMax)
    ++counter;
  if (counter > kNoPosSearchAfter && map.getSubmapCount() > 1 && !oscill_active_mode()) {
    searchTrackingSubmaps(mobile);
    return;
  }
  uint8_t id = mobile->currentSubmapId;
  if (id == 255) id = mobile->lastSubmapId;
  if (id == 255 && oscill_active_mode()) id = firstSubmapId(map);
  uint8_t n = 0;
  if (id != 255) n = setNextSubmapBeacons_nia(mobile, id, 0);
  // Two submaps of at most four beacons each just fill the limit of eight, so the hand-over submap
  // always fits behind the first.
  if (mobile->handoverSubmapId != 255) setNextSubmapBeacons_nia(mobile, mobile->handoverSubmapId, n);
}

// Takes nearby submaps until eight beacons are marked or the list ends. A submap too big for the
// remaining room leaves n as it is and the loop moves on to the next id. Only a list that ends
// with nothing marked widens the search.
uint8_t Router::addNearbySubmapBeacons(MobileDevice* mobile, uint8_t n) {
  while (n < kMaxBeaconsPerMobile) {
    const uint8_t id = mobile->nextNearbySubmap();
    if (id == 255) {
      if (n == 0) mobile->switchToSubmapSearch(ssmAnywhere);
      break;
    }
    if (mobile->isServiceSubmap(id)) n = setNextSubmapBeacons_nia(mobile, id, n);
  }
  return n;
}

// The search goes from nearby submaps to anywhere. Output mode 2 bypasses this and uses just the
// two configured submaps.
uint8_t Router::searchTrackingSubmaps(MobileDevice* mobile) {
  uint8_t n = 0;
  if (getCoordinatesOutputMode() == 2) {
    n = setNextSubmapBeacons_nia(mobile, saveable_data_cflash.router_saveable.m1m2_submap1_id, n);
    n = setNextSubmapBeacons_nia(mobile, saveable_data_cflash.router_saveable.m1m2_submap2_id, n);
    mobile->switchToSubmapSearch(ssmNone);
    return n;
  }
  if (mobile->submapSearchMode == ssmNone) {
    const uint8_t id = mobile->firstNearbySubmap();
    if (id == 255 || !mobile->isServiceSubmap(id)) {
      mobile->switchToSubmapSearch(ssmAnywhere);
    } else {
      mobile->switchToSubmapSearch(ssmNearby);
      n = setNextSubmapBeacons_nia(mobile, id, n);
    }
  }
  if (mobile->submapSearchMode == ssmNearby) n = addNearbySubmapBeacons(mobile, n);
  if (n == 0) mobile->switchToSubmapSearch(ssmAnywhere);
  // The mode is tested afresh because the steps above may have changed it: a fruitless nearby
  // search goes on to a hand-over within the same call.
  if (mobile->submapSearchMode != ssmAnywhere) return n;
  if (saveable_data_cflash.router_saveable.controlWord2 & 0x04) return hardHandoverMaxSignal(mobile, n);
  return hardHandoverSimpleScan(mobile, n);
}

// Scores every active service submap by two random draws, one bounded by its average distance to
// the mobile's last position and one by the hand-over radius. The lowest sum wins, so near submaps
// are favoured but not certain.
uint8_t Router::hardHandoverSimpleScan(MobileDevice* mobile, uint8_t n) {
  const uint8_t count = map.getSubmapCount();
  if (count == 0) return n;
  const uint32_t dr = handoverRadiusMm(mobile);
  uint32_t best = kSimpleScanLimit;
  uint8_t kept = 255;
  for (uint8_t k = 0; k < count; ++k) {
    mobile->scanSubmapsIndex = static_cast<uint8_t>((mobile->scanSubmapsIndex + 1) % count);
    Submap* sm = map.getSubmap(mobile->scanSubmapsIndex);
    if (!sm->submapIsActive() || !mobile->isServiceSubmap(sm->id)) continue;
    // Summed in 64 bits, since two 32-bit draws could wrap to a falsely low score. The cast below
    // is lossless, as a kept score is under kSimpleScanLimit.
    const uint64_t score = static_cast<uint64_t>(drawUpTo(sm->getAverageDistanceToBeacons(&mobile->map_data.posGlobal.posMm))) +
                           rng_random(dr);
    if (score < best) {
      best = static_cast<uint32_t>(score);
      kept = sm->id;
    }
  }
  if (kept != 255) return setNextSubmapBeacons_nia(mobile, kept, n);
  // With no score under the limit, one random submap gets a try. It must pass the same two tests,
  // so the call may add nothing.
  const Submap* pick = map.getSubmap(static_cast<uint8_t>(rng_random(count)));
  if (pick && pick->submapIsActive() && mobile->isServiceSubmap(pick->id)) n = setNextSubmapBeacons_nia(mobile, pick->id, n);
  return n;
}

// Tries the submaps listed by the device in submapSearchFirstDevice. Without such a device the
// mode stays ssmAnywhere, so a later call can try again.
uint8_t Router::hardHandoverMaxSignal(MobileDevice* mobile, uint8_t n) {
  const Device* first = mobile->submapSearchFirstDevice ? findDevice(mobile->submapSearchFirstDevice) : nullptr;
  if (!first) return n;
  // The random start varies which submaps get the limited room. A start of 3 visits slots 3, 0, 1,
  // 2.
  const uint8_t start = static_cast<uint8_t>(rng_random(kSearchDeviceSubmaps));
  for (uint8_t k = 0; k < kSearchDeviceSubmaps && n <= 7; ++k) {
    const uint8_t id = first->deviceSubmaps[(start + k) % kSearchDeviceSubmaps];
    if (id == 255 || !mobile->isServiceSubmap(id)) continue;
    n = setNextSubmapBeacons_nia(mobile, id, n);
  }
  mobile->switchToSubmapSearch(ssmNone);
  return n;
}
