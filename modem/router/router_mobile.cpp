#include "Device/mobile_device.h"
#include "map/map_queries.h"
#include "router/router.h"

bool Router::replaceDeviceToMobile(Device* old, MobileDevice* mobile) {
  if (!old || !mobile) return false;
  const uint8_t index = devicesList.findByPointer(old);
  if (index == 255 || !devicesList.replaceAt(index, mobile)) return false;
  old->clearAllRanges();
  mapRemoveDevice(old->address);
  mobile->setNoPosition();
  old->copyOnMobileReplace(mobile);
  // The caller deletes old: no other router field may keep pointing at it.
  if (devicesRemovedList.findByPointer(old) != 255) devicesRemovedList.remove(old->address);
  if (delayedConfirmDevice == old) delayedConfirmDevice = mobile;
  return true;
}
