/*
 * Builds and tears down the router's device table and map, and answers questions about devices,
 * modes and deadlines from the router's fields and the stored settings. The modem is added first
 * and holds index 0, so loops that start at 1 leave it out. Delays are kept as absolute times on
 * the getCurrentTimeSec clock, and a later call replaces the earlier deadline. A changed map
 * checksum can in turn schedule a delayed map save.
 */
#include "router/router.h"

#include "Device/device_by_address.h"
#include "dev_functions/oscill.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "map/map_queries.h"
#include "soft_functions/cflash.h"
#include "soft_functions/map_file.h"
#include "utils/gen_utils.h"

Router router;

namespace {

constexpr uint32_t kOwlsChecksumRange = 2000000000u;
constexpr uint8_t kDuplicateTimeoutSec = 60;
constexpr uint32_t kAddDeviceUnfreezeMs = 2000;

}  // namespace

Router::Router() {
  // Must stay the first addition: index 0 is the modem's place, and the loops from index 1 rely on
  // it.
  addDevice(0, amActiveVisible, nullptr);
  clearDeviceMasks();
  addressMaskFill(submapUpdMask, false);
  setSubmapUpdated(0, true);
  owlsChecksum = rng_random(kOwlsChecksumRange);
  // Construction is not a device arrival: no temporary unfreeze and no RSSI-check pick.
  unfreezeEndTimeSec = 0.0;
  rssiCheckAddress = 0;
  initMap();
}

Router::~Router() {
  // The submaps leave their devices' submap lists, so they go while the devices live.
  map.deleteAllSubmaps();
  for (uint8_t i = 0; i < devicesList.getCount(); ++i) {
    Device* dev = devicesList.getByIndex(i);
    // A device can be in both lists. Taking it out of the removed list keeps the loop below from
    // deleting it a second time, and it has to happen before the delete because it reads
    // dev->address.
    if (devicesRemovedList.findByPointer(dev) != 255) devicesRemovedList.remove(dev->address);
    delete dev;
  }
  for (uint8_t i = 0; i < devicesRemovedList.getCount(); ++i) delete devicesRemovedList.getByIndex(i);
  for (StreamIMUData*& slot : imuDataCache) {
    delete slot;
    slot = nullptr;
  }
}

void Router::initMap() { map.addSubmap(0); }

void Router::clearDeviceMasks() {
  addressMaskFill(devDisabledMask, true);
  addressMaskFill(devMobileUsefulMask, false);
  addressMaskFill(devTelemetryUpdMask, false);
}

// ---- device table ------------------------------------------------------------------

uint8_t Router::findDeviceId(uint8_t address) const {
  if (address == 255) return 255;
  return devicesList.findIndex(address);
}

uint8_t Router::getNimbetsCount() const {
  uint8_t n = 0;
  for (uint8_t i = 0; i < devicesList.getCount(); ++i)
    if (devicesList.getByIndex(i)->isNimbet()) ++n;
  return n;
}

uint8_t Router::getActiveNimbetsCount() const {
  uint8_t n = 0;
  for (uint8_t i = 0; i < devicesList.getCount(); ++i) {
    const Device* dev = devicesList.getByIndex(i);
    if (dev->isNimbet() && dev->isActiveVisible()) ++n;
  }
  return n;
}

uint8_t Router::getStationaryBeaconsCount() const {
  uint8_t n = 0;
  // Starts at 1 so that the modem is not counted as a beacon.
  for (uint8_t i = 1; i < devicesList.getCount(); ++i)
    if (!devicesList.getByIndex(i)->isNimbet()) ++n;
  return n;
}

Device* Router::anyDeviceActiveLost() const {
  for (uint8_t i = 0; i < devicesList.getCount(); ++i) {
    Device* dev = devicesList.getByIndex(i);
    if (dev->activity_mode == amActiveLost) return dev;
  }
  return nullptr;
}

Device* Router::addDevice(uint8_t address, DeviceActivityMode mode, const uint8_t* idBytes) {
  // 255 is "no address" everywhere; a record under it could never be reached or removed.
  if (address == 255 || !isAcceptableAddress(address)) return nullptr;
  if (Device* known = devicesList.getByAdr(address)) {
    // Without idBytes there is nothing to compare, so no conflict is recorded. Either way the
    // known record is returned and the mode argument is ignored.
    if (idBytes && !known->checkUidIdentity(idBytes)) {
      known->duplicatedAddressTimeout = kDuplicateTimeoutSec;
      lastDuplicatedAddress = address;
      // Keeps bytes 0, 2 and 4 of the conflicting id, so idBytes must hold at least five bytes.
      listDuplicatedCPUID[0] = idBytes[0];
      listDuplicatedCPUID[1] = idBytes[2];
      listDuplicatedCPUID[2] = idBytes[4];
    }
    return known;
  }
  Device* dev = new Device(devicesList.getCount());
  dev->address = address;
  dev->version.device_type = DEVICE_TYPE_UNKNOWN;
  dev->clearCommon(mode, idBytes);
  // 255 means the list did not take the device; it is freed here, before any router field refers
  // to it.
  if (devicesList.add(dev) == 255) {
    delete dev;
    return nullptr;
  }
  dev->map_data.posGlobal.posMm.set(0, 0, 0);
  // The first non-zero address becomes the pick, and later arrivals leave it alone unless the
  // field is 0 again.
  if (rssiCheckAddress == 0 && address != 0) rssiCheckAddress = address;
  unfreezeForTimeMs(kAddDeviceUnfreezeMs);
  return dev;
}

Device* Router::findOrAddDevice(uint8_t address) {
  if (Device* dev = findDevice(address)) return dev;
  // A new record starts asleep. The result can still be null, when the address is not acceptable
  // or the list is full.
  return addDevice(address, amSleeping, nullptr);
}

// ---- control word and modes --------------------------------------------------------

void Router::setControlWordFlag(uint32_t mask, bool v) {
  if (v)
    controlWord |= mask;
  else
    controlWord &= ~mask;
}

void Router::setWorkFlag(uint32_t mask, bool v) {
  if (v)
    workFlags |= mask;
  else
    workFlags &= ~mask;
}

bool Router::is_MFNIA_EnabledFunc() const { return !isInverseSystem() && (controlWord & RCW_MULTI_FREQUENCY); }

bool Router::isWholeMapFrozen() const { return isMapFrozenState() && mapAllSubmapsFrozen(); }

bool Router::consolixWaitingApply() const { return saveable_data_cflash.router_saveable.controlWord2 & 0x01; }

bool Router::autoUploadNimbetsMapEnabled() const { return saveable_data_cflash.router_saveable.controlWord2 & 0x02; }

// Bits 3 and 4 read as a number from 0 to 3: a word of 0x08 gives 1, and 0x18 gives 3.
uint8_t Router::handoverMode() const { return (saveable_data_cflash.router_saveable.controlWord2 >> 3) & 0x03; }

uint8_t Router::getBatteryTestMode() const { return anyBatteryTestMode() ? ((testModes >> 4) & 1u) : 255; }

bool Router::isAcceptableAddress(uint8_t address) const {
  if (!anyBatteryTestMode()) return true;
  // A battery test accepts one block of 25 addresses: bits 5 and 6 choose the block, bits 2 and 3
  // the offset. For testModes 0xA4 the block is 1, so first is 26, and group 1 raises it to 126,
  // which accepts 126 to 150.
  uint32_t first = 25u * ((testModes >> 5) & 3u) + 1u;
  const uint8_t group = (testModes >> 2) & 3u;
  if (group == 1) first += 100;
  if (group == 2) first += 200;
  uint32_t last = first + 24;
  // Keeps 255, the "no address" value, out of the range: block 2 with offset 200 runs from 251 to
  // 275 and is cut to 251 to 254. The sums need more than 8 bits, as 275 would wrap to 19 in a
  // byte.
  if (last > 254) last = 254;
  return address >= first && address <= last;
}

// ---- temporary unfreeze --------------------------------------------------------------

void Router::unfreezeForTimeMs(uint32_t ms) { unfreezeEndTimeSec = getCurrentTimeSec() + ms / 1000.0; }

void Router::unfreezeAfterDeviceRequest(uint32_t ms) {
  unfreezeForTimeMs(ms);
  distanceMeasurementLock = true;
}

bool Router::isTmpUnfrozen() const { return !isSkipOscillMeasure() && getCurrentTimeSec() < unfreezeEndTimeSec; }

// Not a plain query: a call that finds the temporary unfreeze over also drops the lock, so a later
// unfreezeForTimeMs alone does not revive it. An active oscilloscope mode only hides the lock and
// leaves it set.
bool Router::isDistanceMeasurementLock() {
  if (!isTmpUnfrozen()) {
    distanceMeasurementLock = false;
    return false;
  }
  return distanceMeasurementLock && !oscill_active_mode();
}

// ---- delayed saves and map checksum ----------------------------------------------------

void Router::mapSaveDelayMs(uint32_t ms) {
  // Requests made while the map initializes are dropped, not postponed.
  if (mapIsInitializing()) return;
  saveMapDelayedTimeSec = getCurrentTimeSec() + ms / 1000.0;
}

void Router::rangesSaveDelay1Sec() { saveRangesDelayedTimeSec = getCurrentTimeSec() + 1.0; }

void Router::recalcMapChecksum() {
  if (!isInverseSystem()) return;
  // The 16-bit sum may wrap, which is harmless for a checksum, and being a sum it does not depend
  // on list order. It fills the upper half of the result: 0x1234 with a submap checksum of 0x00FF
  // gives 0x123400FF.
  uint16_t devicesSum = 0;
  for (uint8_t i = 1; i < devicesList.getCount(); ++i) {
    const Device* dev = devicesList.getByIndex(i);
    if (dev->isActiveVisible() && deviceIsInAnyTrackableSubmap(dev->address))
      devicesSum = static_cast<uint16_t>(devicesSum + dev->calcDeviceChecksum());
  }
  const uint32_t checksum = (static_cast<uint32_t>(devicesSum) << 16) | mapActiveSubmapsChecksum();
  // Compared before the new value is stored; afterwards it would be compared with itself and no
  // save would follow.
  const bool changed = checksum != mapGetChecksum();
  mapSetChecksum(checksum);
  if (changed && isWholeMapFrozen()) mapSaveDelayMs(2000);
}

void Router::setSendTimeResetTimingsTime(uint32_t delayMs) {
  // Returning here leaves a send time set earlier in place.
  if (!isWholeMapFrozen() && notFrozenSendMapDisabled) return;
  sendTimeResetTimingsTimeSec = getCurrentTimeSec() + delayMs / 1000.0;
}
