// A device the router has known for a while, for benchmarks that fill the device list:
// listed active-visible, its versions and settings read, at its map position.
#pragma once

#include <cstdint>

#include "Device/device.h"
#include "router/router.h"

inline Device* benchKnownDevice(uint8_t address, uint8_t type, const Vector3int& posMm) {
  Device* d = router.addDevice(address, amActiveVisible, nullptr);
  d->version.device_type = type;
  d->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  // Its settings were read long ago: a request that ends plans no schedules again.
  d->waitReadSettings = false;
  d->map_data.posGlobal.posMm = posMm;
  return d;
}
