// Ultrasound roles of a cycle: who may transmit and in which order, who listens and in
// which role, which stationary beacon proves it is alive, and the per-frequency
// numbering of mobile beacons in multi-frequency mode.
#include "Device/device_by_address.h"
#include "dev_functions/oscill.h"
#include "fw_update/fw_remote_update.h"
#include "main/localtime.h"
#include "map/map.h"
#include "router/router.h"
#include "router/router_mfnia.h"

namespace {

constexpr double kCacheHoldSec = 1.0;
constexpr uint8_t kFrequencyIds = 9;

// An answer about the whole device list, computed again when older than 1 s.
struct CachedAnswer {
  bool value = false;
  bool valid = false;
  double updTimeSec = 0.0;

  template <typename F>
  bool get(F compute) {
    const double now = getCurrentTimeSec();
    if (!valid || now - updTimeSec > kCacheHoldSec) {
      value = compute();
      updTimeSec = now;
      valid = true;
    }
    return value;
  }
};

uint8_t UltrasoundReceiverAliveCheckAddr = 0;
CachedAnswer usTransmitterExist;
CachedAnswer notSleepingExist;

template <typename F>
bool anyDeviceFromIndex1(F test) {
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i)
    if (test(router.getDevice(i))) return true;
  return false;
}

}  // namespace

void router_roles_init() {
  UltrasoundReceiverAliveCheckAddr = 0;
  usTransmitterExist = CachedAnswer();
  notSleepingExist = CachedAnswer();
}

bool us_transmitter_device(uint8_t address) {
  if (address == 255) return false;
  const Device* dev = router.findDevice(address);
  if (!dev || dev->activity_mode == amSleeping) return false;
  if (oscill_active_mode()) return oscill_transmitter_device(address);
  if (dev->isNimbet()) return true;
  if (!dev->isBeacon()) return false;
  return router.anyBatteryTestMode() || router.getMap()->isInUnfrozenSubmap(address);
}

bool us_transmitter_device_exist() {
  return usTransmitterExist.get(
      [] { return anyDeviceFromIndex1([](const Device* d) { return us_transmitter_device(d->address); }); });
}

bool not_sleeping_device_exist() {
  return notSleepingExist.get(
      [] { return anyDeviceFromIndex1([](const Device* d) { return d->activity_mode != amSleeping; }); });
}

void Router::setNextUsTransmitterMarker(uint8_t address) {
  const uint8_t count = devicesList.getCount();
  uint8_t index = devicesList.findIndex(address);
  if (index == 255) index = 0;
  for (uint8_t step = 1; step < count; ++step) {
    index = (index + 1 >= count) ? 1 : static_cast<uint8_t>(index + 1);
    nextUSTransmitterAddress = devicesList.getByIndex(index)->address;
    if (us_transmitter_device(nextUSTransmitterAddress)) return;
  }
  nextUSTransmitterAddress = 255;
}

uint8_t Router::selectNextUSTransmitter() {
  const Device* marked = findDevice(nextUSTransmitterAddress);
  if (!marked || !us_transmitter_device(nextUSTransmitterAddress)) nextUSTransmitterAddress = 255;
  if (fw_remote_update_executing() || !marked || nextUSTransmitterAddress == 255) return 255;
  return marked->activity_mode == amSleeping ? 255 : nextUSTransmitterAddress;
}

void Router::setCurUsTransmitter(uint8_t address) {
  curUsTransmitterAddress = address;
  curUsTransmitTimingMode = calcPosAfterDistancesAppeared;
}

// Positions are computed as soon as a cycle's distances are in, so there is no earlier
// cycle's mobile left to position.
void Router::updatePrevCycleNimbet(bool /*afterTimeReset*/) {}

uint8_t device_should_receive_ultrasound(Device* dev, bool txIsMobile, uint8_t txAddress) {
  if (!dev) return 0;
  if (dev->address == txAddress && !selfOscillMode()) return 0;
  if (dev->activity_mode == amSleeping || !(dev->isNimbet() || dev->isBeacon())) return 0;
  if (oscill_receiver_device(dev->address)) return 4;
  if (txIsMobile) {
    uint8_t role = router.deviceMobileUseful(dev->address) ? 1 : 0;
    if (isCurrentDeviceAliveCheck(dev->address)) role |= 2;
    return role;
  }
  if (router.isWholeMapFrozen() && txAddress != 0) return 0;
  return 8;
}

void SetNextUltrasoundReceiverAliveCheck() {
  const uint8_t count = router.getDevicesCount();
  if (count < 2) return;
  // Unlisted: the scan starts at index 1 itself.
  uint8_t index = router.findDeviceId(UltrasoundReceiverAliveCheckAddr);
  if (index == 255 || index == 0) index = static_cast<uint8_t>(count - 1);
  for (uint8_t step = 1; step < count; ++step) {
    index = (index + 1 >= count) ? 1 : static_cast<uint8_t>(index + 1);
    Device* dev = router.getDevice(index);
    if (dev->activity_mode != amSleeping && dev->isBeacon()) {
      refreshDeviceSubmaps(dev);
      UltrasoundReceiverAliveCheckAddr = dev->address;
      return;
    }
  }
}

bool isCurrentDeviceAliveCheck(uint8_t address) { return address != 0 && address == UltrasoundReceiverAliveCheckAddr; }

uint8_t getCurrentDeviceAliveCheck() { return UltrasoundReceiverAliveCheckAddr; }

void Router::reassignMultiFreqNIAPlanning() {
  if (!is_MFNIA_EnabledFunc()) return;
  uint8_t counters[kFrequencyIds] = {};
  for (uint8_t i = 0; i < devicesList.getCount(); ++i) {
    Device* dev = devicesList.getByIndex(i);
    if (!dev->isNimbet() || dev->ultrasoundTxFreqId >= kFrequencyIds) continue;
    dev->mfNIA_TimeResetNum = counters[dev->ultrasoundTxFreqId]++;
  }
  uint8_t cycles = 0;
  uint8_t freqs = 0;
  for (uint8_t c : counters) {
    if (c > cycles) cycles = c;
    if (c != 0) ++freqs;
  }
  mfNIASetCyclesAndFreqsNum(cycles, freqs);
}
