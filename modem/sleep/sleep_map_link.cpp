#include "sleep/sleep_map_link.h"

#include <cstdio>

#include "router/router.h"

// Placeholders until sleep and wake-up are built: no wake-up period ever runs. The
// group wake-up already names the devices it would wake, with the console line of the
// real one, so that a start-up shows which devices a loaded map brings back.
bool sleep_map_wakeup_sending_period() { return false; }

void wakeup_group_devices_existing(uint8_t /*wakeTime*/, uint8_t repeats, bool activeOnly) {
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    Device* dev = router.getDevice(i);
    if (!dev) continue;
    if (activeOnly && (!dev->isActiveVisible() || dev->getDeviceFlag(DEV_FLAG_VERSIONS_READ))) continue;
    dev->wakesRepeat = repeats;
    std::printf("WAKE DEVICE: %d\r\n", dev->address);
  }
}

void wakeup_delay_sec(uint8_t /*seconds*/) {}
