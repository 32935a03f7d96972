// Puts the one router back to the modem alone between cases, for tests, fuzz targets and
// benchmarks that build their own sites on it.
#pragma once

#include "router/router.h"

namespace qxtest {

// Deletes every device but the modem (index 0), without the removal's side effects.
inline void deleteDevicesButModem(Router& r) {
  while (r.getDevicesCount() > 1) {
    Device* dev = r.getDevice(1);
    r.devicesList.remove(dev->address);
    r.deleteDevice(dev);
  }
}

// Also deletes the devices kept in the removed list.
inline void deleteAllButModem(Router& r) {
  deleteDevicesButModem(r);
  while (r.devicesRemovedList.getCount() > 0) r.deleteDevice(r.devicesRemovedList.getByIndex(0));
}

}  // namespace qxtest
