// Removal of devices from the net or from use, the list of removed stationary devices,
// restoring and the flag sweeps over all devices.
#include <cstring>

#include "Device/mobile_device.h"
#include "map/map.h"
#include "router/router.h"

void Router::deleteDevice(Device* dev) {
  if (!dev) return;
  if (devicesRemovedList.findByPointer(dev) != 255) devicesRemovedList.remove(dev->address);
  if (delayedConfirmDevice == dev) delayedConfirmDevice = nullptr;
  delete dev;
}

void Router::removeDevice(uint8_t address, DeviceRemoveMode mode) {
  if (address == 0 || devicesList.getCount() <= 1) return;
  Device* dev = devicesList.getByAdr(address);
  if (!dev) return;
  if (nextUSTransmitterAddress == address) setNextUsTransmitterMarker(address);
  if (dev->activity_mode == amSleeping) mode = removeFromNet;
  if (mode == removeFromUse) {
    if (dev->isActiveVisible()) dev->sendBeaconLogEventLost();
    dev->activity_mode = amActiveLost;
    return;
  }
  removeFromNetNow(dev);
}

void Router::removeFromNetNow(Device* dev) {
  const uint8_t address = dev->address;
  uint8_t submaps[DEVICE_SUBMAPS_MAX];
  std::memcpy(submaps, dev->deviceSubmaps, sizeof submaps);
  for (uint8_t id : submaps) {
    if (Submap* sm = (id == 255) ? nullptr : map.findSubmapByID(id)) sm->removeDevice(address, false);
  }
  // The object keeps its submap list for a later return to the net.
  std::memcpy(dev->deviceSubmaps, submaps, sizeof submaps);
  map.removeDevice(address);
  for (uint8_t i = 0; i < devicesList.getCount(); ++i) devicesList.getByIndex(i)->removeRange(address);
  devicesList.remove(address);
  dev->beaconShortTelemetry.updFlags = 0;
  dev->duplicatedAddressTimeout = 0;
  dev->clearAllRanges();
  // An unlisted device gets no delayed confirmation of a time-reset answer.
  if (delayedConfirmDevice == dev) delayedConfirmDevice = nullptr;
  const bool wasMobile = dev->isNimbet();
  if (!wasMobile && !devicesRemovedList.isInList(address))
    devicesRemovedList.add(dev);
  else if (devicesRemovedList.findByPointer(dev) == 255)
    deleteDevice(dev);
  if (wasMobile && is_MFNIA_EnabledFunc()) reassignMultiFreqNIAPlanning();
  mapSaveDelay1Sec();
}

void Router::removeDeviceDelayed(uint8_t address, uint8_t delaySec) {
  Device* dev = devicesList.getByAdr(address);
  if (!dev || dev->removeDelaySec != 0) return;
  dev->removeDelaySec = delaySec;
  restartDevicesCheckTime();
}

void Router::removeNotAcceptableDevices() {
  uint8_t doomed[DevicesList::kMaxDevices];
  uint8_t n = 0;
  for (uint8_t i = 1; i < devicesList.getCount(); ++i) {
    const uint8_t address = devicesList.getByIndex(i)->address;
    if (!isAcceptableAddress(address)) doomed[n++] = address;
  }
  for (uint8_t i = 0; i < n; ++i) removeDevice(doomed[i], removeFromNet);
}

void Router::removeAllDevices() {
  // A pass that removes nothing ends the loop, so a device that cannot be removed never
  // holds the program here.
  while (devicesList.getCount() > 1) {
    const uint8_t before = devicesList.getCount();
    removeDevice(devicesList.getByIndex(1)->address, removeFromNet);
    if (devicesList.getCount() == before) break;
  }
  clearDeviceMasks();
}

bool Router::replaceDeviceToRestored(Device* old, Device* restored) {
  if (!old || !restored) return false;
  const uint8_t index = devicesList.findByPointer(old);
  if (index == 255) return false;
  if (!devicesList.replaceAt(index, restored)) return false;
  if (delayedConfirmDevice == old) delayedConfirmDevice = restored;
  return true;
}

void Router::replaceSubmapDevice(uint8_t fromAddress, uint8_t toAddress) {
  if (fromAddress == toAddress) return;
  const Device* from = devicesList.getByAdr(fromAddress);
  if (!from) return;
  uint8_t submaps[DEVICE_SUBMAPS_MAX];
  std::memcpy(submaps, from->deviceSubmaps, sizeof submaps);
  for (uint8_t id : submaps) {
    if (Submap* sm = (id == 255) ? nullptr : map.findSubmapByID(id)) sm->replaceDevice(fromAddress, toAddress);
  }
}

void Router::removeSubmapFromRemovedDevices(uint8_t submapId, uint8_t exceptAddress) {
  for (uint8_t i = 0; i < devicesRemovedList.getCount(); ++i) {
    Device* d = devicesRemovedList.getByIndex(i);
    if (d->address == exceptAddress || devicesList.getByAdr(d->address) == d) continue;
    for (uint8_t& slot : d->deviceSubmaps)
      if (slot == submapId) slot = 255;
  }
}

// ---- flags over all devices ------------------------------------------------------------

void Router::setAllDevicesTelemetryNeeded() {
  for (uint8_t i = 1; i < devicesList.getCount(); ++i)
    devicesList.getByIndex(i)->setDeviceFlag(DEV_FLAG_TELEMETRY_NEEDED, true);
}

void Router::clearAllDevicesTempFlag() {
  for (uint8_t i = 0; i < devicesList.getCount(); ++i) devicesList.getByIndex(i)->setDeviceFlag(DEV_FLAG_TEMP_MARK, false);
}

void Router::markNimbetsSubmapChanged(bool v) {
  for (uint8_t i = 0; i < devicesList.getCount(); ++i) {
    Device* dev = devicesList.getByIndex(i);
    if (dev->isNimbet()) dev->setDeviceFlag(DEV_FLAG_SUBMAP_CHANGED, v);
  }
}

void Router::clearMobileFiltersAll() {
  for (uint8_t i = 0; i < devicesList.getCount(); ++i) {
    Device* dev = devicesList.getByIndex(i);
    if (dev->isNimbet()) dev->clearMoveFilter();
  }
}

void Router::set_all_beacons_mobile_useful(bool v) {
  addressMaskFill(devMobileUsefulMask, false);
  if (!v) return;
  for (uint8_t i = 0; i < devicesList.getCount(); ++i) {
    const Device* dev = devicesList.getByIndex(i);
    setDeviceMobileUseful(dev->address, !dev->isNimbet());
  }
}

void Router::setDistanceFilterSize(uint8_t n) {
  for (uint8_t i = 0; i < devicesList.getCount(); ++i) {
    MobileDevice* mobile = asMobileDevice(devicesList.getByIndex(i));
    if (mobile && mobile->distFilter.numDistances != n) mobile->setDistanceFilterSize(n);
  }
}
