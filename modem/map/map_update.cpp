// The per-cycle update of the map: every concerned submap builds itself or positions the
// transmitter; for a tracked mobile beacon the best submap is chosen, positions near
// submap borders are blended, the position is filtered and the zones are tested.
#include <cmath>

#include "Device/mobile_device.h"
#include "Math/math_consts.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "protocols/stream_serial.h"
#include "router/router.h"
#include "router/router_output.h"
#include "sleep/sleep_net.h"

namespace {

// After a fix, update_nia replaces the low half with the chosen submap's id and leaves the high
// half as it is.
constexpr uint32_t kNoPositionTelCase = 0x00FF00FFu;  // both halves 255
constexpr float kPosQualityNearMm = 50.0f;

// The submaps an update looks at: the listed ids, or the first n of the map by index.
struct ListedSubmaps {
  uint8_t ids[SubmapPointerArray::kMaxSubmaps];
  uint8_t n = 0;

  // With a null list, count is a number of map indexes. Listed ids are not checked here, so users
  // of the list must skip those that findSubmapByID does not know.
  ListedSubmaps(const Map& map, const uint8_t* submaps, uint8_t count) {
    for (uint8_t i = 0; i < count && n < SubmapPointerArray::kMaxSubmaps; ++i) {
      if (submaps) {
        ids[n++] = submaps[i];
      } else if (const Submap* sm = map.getSubmap(i)) {
        ids[n++] = sm->id;
      }
    }
  }
};

// Truncates and caps: 87.9 becomes 87, and 130 becomes 100.
uint8_t cappedTrust(float quality) {
  const uint32_t q = mathTruncToUint32(quality);
  return static_cast<uint8_t>(q > 100 ? 100 : q);
}

// The stationary-transmitter checks shared by both updates: members only; an unfrozen
// submap with several manually located beacons, or several chains of fixed beacons, is
// not rebuilt (the latter is recorded for the host). Returns true to skip the submap.
bool skipForStationary(Map& map, Submap* sm, Device* tx, bool ia) {
  if (sm->findDeviceIndex(tx->address) == 255) return true;
  // A frozen submap is not rebuilt, so the two checks below do not apply to it.
  if (sm->isFrozen()) return false;
  if (sm->manuallyLocatedDevicesCount() > 1) return true;
  if (sm->fixedBeaconChainsCount() > 1) {
    map.submapIdCantRebuildFixed = sm->id;
    if (ia) sm->updateFirstListIfNeeded();
    return true;
  }
  return false;
}

}  // namespace

float mapTrackingQuality(float usQuality, float deviationMm) {
  // The two branches meet at 50 mm, where 10555.556 / 105.555557 is 100. At a deviation of about
  // 155.6 mm the position quality is 50.
  const float posQuality = deviationMm < kPosQualityNearMm ? 100.0f : 10555.556f / (deviationMm + 55.555557f);
  // The trust's own share is at most one half. With position quality 50, trust 100 gives k = 0.5
  // and a result of 75, while trust 40 gives k = 0.2 and 8 + 40 = 48.
  const float k = usQuality / 200.0f;
  return usQuality * k + (1.0f - k) * posQuality;
}

bool Map::update(Device* device, const uint8_t* submaps, uint8_t n, MapBuildMode mode) {
  if (!device) return false;
  return isInverseSystem() ? update_ia(device, submaps, n, mode) : update_nia(device, submaps, n, mode);
}

bool Map::update_nia(Device* tx, const uint8_t* submaps, uint8_t n, MapBuildMode mode) {
  if (!tx || router.anyBatteryTestMode() || router.isSkippedMeasurementCycle()) return false;
  if (router.is_MFNIA_Active()) {
    const uint8_t f = tx->ultrasoundTxFreqId;
    // A frequency id above 8 falls back to entry 0, which keeps the index within 0..8.
    curDistancesToBeaconsInfo = &distancesToBeaconsInfos[f > 8 ? 0 : f];
  }
  tx->setDeviceFlag(DEV_FLAG_NIA_TRANSMITTER, false);
  const bool isNimbet = tx->isNimbet();
  MobileDevice* mobile = isNimbet ? asMobileDevice(tx) : nullptr;
  // The last known position stands in for the prediction when there is no mobile record to run the
  // predictor.
  Vector3f predicted = tx->map_data.posGlobal.posMm.toVector3F();
  if (isNimbet) {
    if (mobile) mobile->predictMobilePos(&predicted);
    tx->map_data.usb_transmit_needed = true;
  }
  const bool tracking = mobile && router.isFrozenCycleMode();
  // Leaving here, before the host cases and the position are cleared, keeps the previous fix while
  // the temperature measurement is pending.
  if (tracking && measureSubmapTemperatureNeeded) return false;

  dontCheckDistCount = !isAllFrozen();
  dontCheckTrustCoef = false;
  const uint8_t slot = tracking ? clearNimbetSubmapCases(tx->address) : 0;

  // The old position must be saved now: setNoPosition and each submap update below write to the
  // same record. It is also the fallback when the new fix lies outside the service areas.
  const tmap_position prev = tx->map_data.posGlobal;
  tmap_position best = prev;
  float bestQuality = 0.0f;
  BeaconsNumMode bestMode = BNM_UNKNOWN;
  uint8_t chosen = 255;
  bool currentConfirmed = false;
  bool zFromOnlyZ = false;
  int32_t onlyZ = 0;
  if (isNimbet) tx->setNoPosition();

  HandoverCandidate candidates[MAP_HANDOVER_CANDIDATES_MAX];
  uint8_t nCandidates = 0;
  if (tracking) {
    Vector3int prevPos = prev.posMm;
    // Candidates are the first three active service submaps, in map order, whose area holds the
    // previous position. Their own fixes are filled in by the main loop below.
    for (uint8_t i = 0; i < getSubmapCount() && nCandidates < MAP_HANDOVER_CANDIDATES_MAX; ++i) {
      Submap* sm = getSubmap(i);
      if (!sm->submapIsActive() || !mobile->isServiceSubmap(sm->id)) continue;
      if (!sm->isInServiceArea(&prevPos, posGlobal)) continue;
      candidates[nCandidates] = HandoverCandidate();
      candidates[nCandidates++].submapId = sm->id;
    }
  }

  const ListedSubmaps listed(*this, submaps, n);
  bool result = false;
  // This is a reference to the live record that each submap's update writes into, which is why the
  // winner is copied into best.
  tmap_position& pos = tx->map_data.posGlobal;
  for (uint8_t i = 0; i < listed.n; ++i) {
    Submap* sm = findSubmapByID(listed.ids[i]);
    if (!sm) continue;
    if (tracking && (!sm->submapIsActive() || !mobile->isServiceSubmap(sm->id))) continue;
    if (!isNimbet && skipForStationary(*this, sm, tx, false)) continue;

    // Without this reset, a fix left by the previous submap would be taken for this submap's own
    // at the notReady test below.
    pos.mapPosState = notReady;
    if (isNimbet) tx->setNoPosition();
    result = sm->update(tx, mode);
    if (pos.mapPosState == notReady) continue;
    if (!sm->isFrozen()) anySubmapUpdated = true;

    if (tracking) {
      // An outline of fewer than three points has no inside to measure, so its candidate keeps
      // posExist false and stays out of the blend.
      if (sm->serviceAreaPolygon.getNumPoints() > 2) {
        for (uint8_t c = 0; c < nCandidates; ++c) {
          if (candidates[c].submapId != sm->id) continue;
          const float d = static_cast<float>(sm->serviceAreaPolygon.pointDistance(&pos.posMm, false)) / 1000.0f;
          candidates[c].pos = pos.posMm;
          // The weight is the squared distance to the outline: distances of 2000 and 1000 give
          // weights 4 and 1.
          candidates[c].distB = d * d;
          candidates[c].posExist = true;
        }
      }
      addNimbetSubmapCase_nia(slot, &pos.posMm, sm->getAverageMeasuredDistanceToBeacons(tx), sm);
      // A Z-only submap supplies just the height. It is skipped before the ranking, so it cannot
      // become the chosen submap.
      if (sm->zOnlySubmap()) {
        zFromOnlyZ = true;
        onlyZ = pos.posMm.z;
        continue;
      }
    }

    const float usQuality = static_cast<float>(pos.trustPercents);
    float quality = usQuality;
    // Once noPosCounter reaches 2 the prediction is no longer weighed in: the plain trust becomes
    // the quality and the current submap loses its preference.
    if (isNimbet && tx->map_data.noPosCounter < 2) {
      const Vector3f fix = pos.posMm.toVector3F();
      quality = mapTrackingQuality(usQuality, predicted.distance(&fix));
      // Once the current submap has delivered a fix, the submaps after it are skipped. This holds
      // the mobile in its submap instead of switching on small quality differences.
      if (mobile && sm->id == mobile->currentSubmapId)
        currentConfirmed = true;
      else if (currentConfirmed)
        continue;
    }
    if (!tracking) continue;

    const BeaconsNumMode smMode = sm->getBeaconsNumMode();
    bool forced = false;
    // The beacon mode outranks quality: a lower enum value than the best so far is dropped, and a
    // higher one wins even with poorer quality.
    if (bestMode != BNM_UNKNOWN) {
      if (smMode < bestMode) continue;
      forced = smMode > bestMode;
    }
    // On equal quality the later submap wins. The current submap gets in whatever its quality,
    // provided its mode passed the test above.
    if (quality >= bestQuality || forced || currentConfirmed) {
      bestMode = smMode;
      bestQuality = quality;
      best = pos;
      best.trustPercents = cappedTrust(quality);
      chosen = sm->id;
    }
  }

  if (tracking) tx->beaconShortTelemetry.telCase.nimbetTeleData = kNoPositionTelCase;
  if (chosen != 255) {
    // The order matters: the winner is restored, its height replaced, candidates blended, the
    // result filtered, and the filtered position then tested against the service areas.
    pos = best;
    if (zFromOnlyZ) pos.posMm.z = onlyZ;
    // This must be read before currentSubmapId is overwritten below. The speed limit applies when
    // the mobile stays in its submap, and a change of submap is filtered without it.
    const uint8_t filterFlags = chosen == mobile->currentSubmapId ? MOBILE_FILTER_SPEED_LIMIT : 0;
    checkChangedPos_nia(mobile, candidates, nCandidates);
    filterMobilePos(mobile, filterFlags);
    // A filtered position outside the listed submaps' areas is replaced by the previous one and
    // marked as no position. The chosen submap still becomes the current one.
    if (!isInAnyServiceArea(&pos.posMm, listed.ids, listed.n)) {
      pos.posMm = prev.posMm;
      tx->setNoPosition();
    }
    uint32_t& telCase = tx->beaconShortTelemetry.telCase.nimbetTeleData;
    telCase = (telCase & 0xFFFF0000u) | chosen;
    mobile->currentSubmapId = chosen;
    mobile->lastSubmapId = chosen;
    if (!wakeup_sending_period()) router_output_send_radio_coord_nia(tx);
    mobile->updateGeofencingZone();
    result = true;
  } else if (tracking) {
    // Just the current submap is forgotten; lastSubmapId keeps the last one that tracked the
    // mobile.
    mobile->currentSubmapId = 255;
  }

  // The measurements are used up here, after the loop, because the submaps above share them.
  if (isAllFrozen()) tx->clearAllRanges();
  curDistancesToBeaconsInfo->clear();
  return result;
}

bool Map::update_ia(Device* tx, const uint8_t* submaps, uint8_t n, MapBuildMode mode) {
  if (!tx || router.anyBatteryTestMode()) return false;
  tx->setDeviceFlag(DEV_FLAG_NIA_TRANSMITTER, false);
  const bool isNimbet = tx->isNimbet();
  if (isNimbet) {
    if (MobileDevice* mobile = asMobileDevice(tx)) mobile->predictMobilePos(nullptr);
    tx->map_data.usb_transmit_needed = true;
    dontCheckDistCount = true;
    dontCheckTrustCoef = true;
  }
  const ListedSubmaps listed(*this, submaps, n);
  bool result = false;
  for (uint8_t i = 0; i < listed.n; ++i) {
    Submap* sm = findSubmapByID(listed.ids[i]);
    if (!sm) continue;
    if (!isNimbet && skipForStationary(*this, sm, tx, true)) continue;
    // The state is preset to a fix, the reverse of update_nia: a submap counts as updated unless
    // its update sets notReady.
    tx->map_data.posGlobal.mapPosState = ultrasound;
    result = sm->update(tx, mode);
    if (!sm->isFrozen() && tx->map_data.posGlobal.mapPosState != notReady) anySubmapUpdated = true;
  }
  // Halves the stored quality at each update, so 80 goes to 40 and then 20.
  tx->minQuality = static_cast<uint8_t>(tx->minQuality >> 1);
  if (isAllFrozen()) tx->clearAllRanges();
  curDistancesToBeaconsInfo->clear();
  return result;
}

// Handover: the first candidate other than the current submap becomes the handover
// submap; in blend mode the position becomes the candidates' weighted mean, the weight
// growing with the depth inside each service area. When every weight is 0 (all fixes on
// or outside their outlines) the chosen submap's position stays.
void Map::checkChangedPos_nia(MobileDevice* mobile, const HandoverCandidate* candidates, uint8_t n) {
  if (!mobile) return;
  // 255 remains when there is no candidate besides the current submap.
  mobile->handoverSubmapId = 255;
  for (uint8_t i = 0; i < n; ++i) {
    if (candidates[i].submapId != mobile->currentSubmapId) {
      mobile->handoverSubmapId = candidates[i].submapId;
      break;
    }
  }
  if (router.handoverMode() != 0) return;
  float s = 0.0f;
  for (uint8_t i = 0; i < n; ++i)
    if (candidates[i].posExist) s += candidates[i].distB;
  // Keeps the division below from running with a zero sum; written as a negation, it also stops a
  // NaN.
  if (!(s > 0.0f)) return;
  int32_t x = 0, y = 0, z = 0;
  for (uint8_t i = 0; i < n; ++i) {
    if (!candidates[i].posExist) continue;
    // The weights are shares of the sum. With weights 4 and 1 and x of 1000 and 2000, x goes 800,
    // then 800 + 400 = 1200. The sum is truncated to whole millimetres after each candidate.
    const float w = candidates[i].distB / s;
    const Vector3int& p = candidates[i].pos;
    x = mathTruncToInt32(static_cast<float>(x) + w * static_cast<float>(p.x));
    y = mathTruncToInt32(static_cast<float>(y) + w * static_cast<float>(p.y));
    z = mathTruncToInt32(static_cast<float>(z) + w * static_cast<float>(p.z));
  }
  mobile->map_data.posGlobal.posMm.set(x, y, z);
}

void Map::filterMobilePos(MobileDevice* mobile, uint8_t filterFlags) {
  if (!mobile) return;
  // Filtering comes first so that the serial stream filled by afterPosUpdated gets the filtered
  // position.
  mobile->filterMobilePos(filterFlags);
  afterPosUpdated(mobile);
}

void Map::afterPosUpdated(MobileDevice* mobile) {
  if (!mobile) return;
  mobile->resetLastUpdateTime();
  set_stream_serial_nimbet(mobile);
  serialSendFrameAfterMapUpdate();
}

// Replays a transmission of the first member of each non-empty submap with simulated distances. A
// null list with the full count is the form ListedSubmaps reads as the whole map.
void Map::rebuild() {
  for (uint8_t i = 0; i < getSubmapCount(); ++i) {
    const Submap* sm = getSubmap(i);
    if (sm && sm->getDevicesCount() > 0)
      router.mapUpdate(sm->getDeviceAddress(0), nullptr, getSubmapCount(), SimulatedDistances);
  }
}

// A single submap in mode BNM_1 or BNM_2 takes 7000, or 1000 with boost. Other cases take 11500 or
// 6000, doubled to 23000 or 12000 once two or more submaps are listed. An empty list counts like
// one larger submap.
uint32_t Map::predictUpdateTime() {
  const bool boost = router.isUpdateRateBoost();
  const TimeResetSubmapsList& list = router.curTimeResetSubmaps;
  if (list.num == 1) {
    const Submap* sm = findSubmapByID(list.submaps[0]);
    if (sm && (sm->getBeaconsNumMode() == BNM_1 || sm->getBeaconsNumMode() == BNM_2)) return boost ? 1000 : 7000;
  }
  const uint32_t t = boost ? 6000 : 11500;
  return list.num >= 2 ? 2 * t : t;
}
