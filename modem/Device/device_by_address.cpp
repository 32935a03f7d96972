/*
 * Turns radio addresses into device records with a fresh router lookup on each call, then reads or
 * changes the ranges or the submap slots of that record. A failed lookup gives a neutral result:
 * 0, false, or a list filled with 255. Removing a submap leaves a hole in the list, so the
 * searches look at all the slots and do not stop at the first empty one.
 */
#include "Device/device_by_address.h"

#include <cstring>

#include "Device/device.h"
#include "map/map_queries.h"
#include "router/router.h"

uint32_t deviceGet3dRange(uint8_t deviceObjAddr, uint8_t deviceToAddr, uint8_t options) {
  Device* dev = router.findDevice(deviceObjAddr);
  return dev ? dev->get3dRange(router.findDevice(deviceToAddr), options) : 0;
}

// True tells that the device record was found, not that it held such a range: the result of
// removeRange is dropped.
bool deviceRemoveRangeCheck(uint8_t deviceObjAddr, uint8_t deviceToAddr) {
  Device* dev = router.findDevice(deviceObjAddr);
  if (!dev) return false;
  dev->removeRange(deviceToAddr);
  return true;
}

bool deviceRangeUnuseful(uint8_t address, uint8_t txAddress) {
  const Device* dev = router.findDevice(address);
  return dev && dev->rangesContainer.isRangeUnuseful(txAddress);
}

void getDeviceSubmaps(uint8_t address, uint8_t* submapsBuf) {
  if (const Device* dev = router.findDevice(address))
    std::memcpy(submapsBuf, dev->deviceSubmaps, DEVICE_SUBMAPS_MAX);
  else
    std::memset(submapsBuf, 255, DEVICE_SUBMAPS_MAX);
}

void refreshDeviceSubmaps(Device* dev) {
  if (!dev) return;
  dev->clearDeviceSubmaps();
  mapCollectSubmapsHoldingDevice(dev->address, dev->deviceSubmaps, DEVICE_SUBMAPS_MAX);
}

bool deviceIsInAnySubmap(uint8_t address) {
  const Device* dev = router.findDevice(address);
  if (!dev) return false;
  for (uint8_t id : dev->deviceSubmaps)
    if (id != 255) return true;
  return false;
}

bool deviceIsInSubmap(uint8_t address, uint8_t submapId) {
  const Device* dev = router.findDevice(address);
  // 255 marks an empty slot, so without this test it would match any list with a free slot.
  if (!dev || submapId == 255) return false;
  for (uint8_t id : dev->deviceSubmaps)
    if (id == submapId) return true;
  return false;
}

// Stricter than deviceIsInAnySubmap: the map must also report one of the listed submaps as active.
bool deviceIsInAnyTrackableSubmap(uint8_t address) {
  const Device* dev = router.findDevice(address);
  if (!dev) return false;
  for (uint8_t id : dev->deviceSubmaps)
    if (id != 255 && mapSubmapIsActive(id)) return true;
  return false;
}

bool addSubmapForDevice(uint8_t address, uint8_t submapId) {
  Device* dev = router.findDevice(address);
  if (!dev || submapId == 255) return false;
  for (uint8_t& slot : dev->deviceSubmaps) {
    if (slot == submapId) return true;
    if (slot == 255) {
      slot = submapId;
      return true;
    }
  }
  // Reached when all four slots hold other ids; the list stays unchanged.
  return false;
}

void removeSubmapFromDevice(uint8_t address, uint8_t submapId) {
  Device* dev = router.findDevice(address);
  if (!dev) return;
  // The other slots do not move: removing 5 from {5, 7, 255, 255} leaves {255, 7, 255, 255}.
  for (uint8_t& slot : dev->deviceSubmaps)
    if (slot == submapId) slot = 255;
}
