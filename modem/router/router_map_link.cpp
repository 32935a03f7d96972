#include "router/router_map_link.h"

#include "router/router.h"

void router_map_remove_submap_from_removed_devices(uint8_t submapId, uint8_t exceptAddress) {
  DevicesList& removed = router.devicesRemovedList;
  for (uint8_t i = 0; i < removed.getCount(); i++) {
    Device* d = removed.getByIndex(i);
    if (!d || d->address == exceptAddress || router.findDevice(d->address) == d) continue;
    for (uint8_t& slot : d->deviceSubmaps) {
      if (slot == submapId) slot = 255;
    }
  }
}

void router_map_clear_all_devices_temp_flag() {
  for (uint8_t i = 0; i < router.getDevicesCount(); i++) {
    if (Device* d = router.getDevice(i)) d->setDeviceFlag(DEV_FLAG_TEMP_MARK, false);
  }
}

void clearLastUsRanges() {
  for (uint8_t i = 0; i < LAST_US_RANGES_RING; i++) {
    router.router_last_us_ranges_pc[i].rx_adr = router.router_last_us_ranges_pc[i].tx_adr = 0;
    router.router_last_us_ranges_stream[i].rx_adr = router.router_last_us_ranges_stream[i].tx_adr = 0;
  }
}

bool router_map_is_frozen_cycle_mode() { return router.getDevicesCount() >= 2 && !router.isTmpUnfrozen() && router.unfrozenTrack; }

void router_map_shift_to_axis(const AxisConnection& /*axes*/) {}
