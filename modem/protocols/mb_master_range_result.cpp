// Range results of a receiver (function 83, single-frequency form) and the rules that
// decide whether a measured range goes into the transmitter's range table.
#include "Device/device_by_address.h"
#include "Device/mobile_device.h"
#include "dev_functions/oscill.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "map/submap.h"
#include "protocols/mb_master_answers.h"
#include "protocols/mb_master_answers_internal.h"
#include "router/router.h"
#include "router/router_nia.h"

namespace {

// Turns a receiver's range answer into a recorded reading, an exchange confirmation and, outside
// the inverse system, an update of the transmitter's range table. updateRangeTable asks
// stationaryLocked or mobileLocked whether the range may be stored; both may also rescale it
// through the pointer they get. A locked range still reaches the submap temperature step, so the
// rescaling matters even when nothing is stored.
constexpr uint16_t RANGE_RESULT_SIZE = 26;
constexpr uint8_t RANGE_TELEMETRY_AT = 6, RANGE_ALTERNATIVES_AT = 14;
constexpr uint8_t RANGE_UPDATED_THIS_CYCLE = 0x10;
constexpr uint8_t NO_SUBMAP = 255;

// The submap whose temperature a submap takes, when it is another existing one.
const Submap* temperatureSource(const Submap* sm) {
  // Null here, like a failed lookup below, leaves the range unscaled.
  if (!sm || !sm->isUseSubmapTemperature() || sm->useTemperatureSubmap == sm->id) return nullptr;
  return router.getMap()->findSubmapByID(sm->useTemperatureSubmap);
}

// A coefficient of 0 or below would turn every range into nonsense; such a source is
// left out.
uint32_t scaledByTemperature(uint32_t r, const Submap* source) {
  // Written as a negated comparison so that a NaN coefficient is rejected too. A range of 2000
  // with coefficient 1.25 becomes 1600; fractions are cut off.
  if (!source || !(source->temperDistanceScaleCoef > 0.0f)) return r;
  return static_cast<uint32_t>(static_cast<float>(r) / source->temperDistanceScaleCoef);
}

// True means the range must stay out of the table. Without a common submap, or with a frozen one,
// it returns before scaling, so *r is unchanged.
bool stationaryLocked(const Device* rx, Device* tx, uint32_t* r) {
  Map* map = router.getMap();
  const uint8_t id = map->findCommonSubmap(rx->address, tx->address);
  Submap* sm = id == NO_SUBMAP ? nullptr : map->findSubmapByID(id);
  if (!sm || sm->isFrozen()) return true;
  if (!rx->isMobile()) *r = scaledByTemperature(*r, temperatureSource(sm));
  if (sm->isManualBuildMode()) {
    const RangeTuple* t = tx->rangesContainer.find(rx->address);
    // In manual build mode a pair already marked as updated keeps its stored range; a further
    // reading does not replace it.
    if (t && (t->flags & RANGE_UPDATED_THIS_CYCLE)) return true;
    if (router.submapUpdateRequested == id) sm->checkAllDistancesAreUpdated();
  }
  return false;
}

// Scales first, whatever the verdict, then unlocks only if the receiver belongs to one of the
// mobile's service submaps.
bool mobileLocked(const Device* rx, MobileDevice* tx, uint32_t* r) {
  *r = scaledByTemperature(*r, temperatureSource(router.getMap()->findSubmapByID(tx->currentSubmapId)));
  uint8_t submaps[DEVICE_SUBMAPS_MAX];
  getDeviceSubmaps(rx->address, submaps);
  for (uint8_t id : submaps)
    if (id != NO_SUBMAP && tx->isServiceSubmap(id)) return false;
  return true;
}

void storeRange(Device* rx, Device* tx, uint32_t r) {
  if (tx->addRangeIfNotFrozen(rx->address, r)) {
    if (auto* mobile = dynamic_cast<MobileDevice*>(tx)) {
      if (tx->isNimbet()) mobile->addDistanceToFilter(rx->address, r);
    }
    router.setLastUsRange(rx->address, tx->address, r, tx->isMobile());
  } else if (const RangeTuple* t = tx->rangesContainer.find(rx->address)) {
    // The table refused the new value, so the range it already holds is published as the last one
    // instead of r.
    router.setLastUsRange(rx->address, tx->address, t->range3d, tx->isMobile());
  }
}

}  // namespace

void updateRangeTable(Device* rx, uint8_t txAddress, uint32_t r) {
  Device* tx = router.findDevice(txAddress);
  if (!rx || !tx || router.isSkippedMeasurementCycle()) return;
  bool locked = !tx->isMobile() && stationaryLocked(rx, tx, &r);
  // Set after stationaryLocked has run, so its scaling and manual-build check still take place
  // under these locks.
  if (router.anyBatteryTestMode() || router.distanceMeasurementLock) locked = true;
  if (tx->isRxOnly()) {
    r = 0;
  } else if (r == 0 && !tx->isNimbet()) {
    return;  // a zero range from a beacon carries nothing, not even for the temperature
  }
  if (tx->isMobile()) {
    auto* mobile = dynamic_cast<MobileDevice*>(tx);
    if (!mobile || mobileLocked(rx, mobile, &r)) locked = true;
  }
  if (!locked) storeRange(rx, tx, r);
  // Reached for locked ranges too, with r as rescaled above, or 0 for a receive-only transmitter.
  router.getMap()->setSubmapTemperatureDistance(tx, rx, r);
  if (isUpdateSubmapMode_NIA() && !tx->isRxOnly()) router.mapUpdateAfterCycle(tx->address, true);
}

void mb_master_take_reading_nia(Device* rx, Device* tx, uint32_t r, DistancesToBeaconsInfo* info,
                                const uint8_t* alternatives, uint8_t qualitySize) {
  // Address 0 means none yet, so the first receiver heard stays until the field is reset.
  if (auto* mobile = dynamic_cast<MobileDevice*>(tx))
    if (mobile->submapSearchFirstDevice == 0) mobile->submapSearchFirstDevice = rx->address;
  info->addData(tx->address, rx->address, r, alternatives, qualitySize);
}

void mb_master_store_range_nia(Device* rx, Device* tx, uint32_t r) {
  // For such a receiver the range goes no further: the table and the submap temperature are left
  // alone.
  if (oscill_receiver_device(rx->address))
    oscill_us_range_received();
  else
    updateRangeTable(rx, tx->address, r);
}

uint8_t mb_master_process_read_us_range_result_answer(const MbAnswer& a) {
  // The exact size keeps the fixed offsets inside the frame: transmitter address at 2, raw range
  // at 3-4, eight telemetry bytes at 6-13, alternatives from 14.
  if (a.size != RANGE_RESULT_SIZE) return MBA_REFUSED;
  Device* rx = router.findDevice(a.sender);
  Device* tx = router.findDevice(a.frame[2]);
  if (!rx || !tx) {
    if (!isInverseSystem()) firstRxBeaconReply_nia = false;
    return MBA_REFUSED;
  }
  get_short_telemetry_data(rx, a.frame + RANGE_TELEMETRY_AT);
  rx->confirmAliveTRReplied();
  const uint32_t r = mb_master_getReceivedRange(a.frame + 3, tx);
  if (!isInverseSystem()) {
    mb_master_take_reading_nia(rx, tx, r, router.getMap()->curDistancesToBeaconsInfo, a.frame + RANGE_ALTERNATIVES_AT, 2);
  } else if (rx->canReceive()) {
    router.getMap()->curDistancesToBeaconsInfo->addData(tx->address, rx->address, r, a.frame + RANGE_ALTERNATIVES_AT, 2);
  }
  // A zero range still completes the exchange but is reported as not good. This must precede
  // clearing firstRxBeaconReply_nia, which tells the confirmation to restart the cycle's count.
  confirm_rx_time_reset_answer(rx, r != 0);
  if (!isInverseSystem()) {
    mb_master_store_range_nia(rx, tx, r);
    firstRxBeaconReply_nia = false;
  }
  return MBA_PROCESSED;
}
