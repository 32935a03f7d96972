// The router base: activity of single devices, the disabled-devices mask and the
// once-per-second liveness check of every device.
#include "dev_functions/oscill.h"
#include "fw_update/fw_remote_update.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "map/map.h"
#include "router/router.h"
#include "soft_functions/cflash.h"

namespace {

constexpr uint16_t kNoDataCountMax = 250;
constexpr uint16_t kSleepCheckAfterSec = 10;
constexpr uint16_t kRemoveAfterSec = 60;

double prevDevicesCheckTimeSec = 0.0;

// A lost device of a frozen submap is kept as it is: the map still needs it.
bool keptAsLost(const Device* dev) {
  return dev->activity_mode == amActiveLost && router.getMap()->isInFrozenSubmap(dev->address);
}

bool skipLiveness(const Device* dev) { return dev->activity_mode == amSleeping || keptAsLost(dev); }

void removeSilentDevice(Device* dev) {
  const bool fromUse =
      dev->isNimbet() ? router.getMap()->isAnyFrozenSubmap() : router.getMap()->isInFrozenSubmap(dev->address);
  router.removeDevice(dev->address, fromUse ? removeFromUse : removeFromNet);
}

bool stillListed(const Device* dev, uint8_t address) { return router.findDevice(address) == dev; }

// Returns false when the device left the list.
bool countSilence(Device* dev) {
  const uint8_t address = dev->address;
  if (dev->no_data_sec_cnt < kNoDataCountMax) ++dev->no_data_sec_cnt;
  if (dev->no_data_sec_cnt > kSleepCheckAfterSec && !skipLiveness(dev)) {
    if (dev->lowPowerSleepFlag() || dev->lowPowerDeepSleepFlag()) {
      router_dev_enter_sleep(dev);
    } else if (dev->no_data_sec_cnt > kRemoveAfterSec) {
      removeSilentDevice(dev);
      if (!stillListed(dev, address)) return false;
    }
  }
  if (radioResiliencyEnabled() && dev->no_data_sec_cnt > radioResiliencyTimeout_sec() && !skipLiveness(dev))
    router.removeDevice(address, removeFromUse);
  return true;
}

bool listsASubmap(const Device* dev) {
  for (uint8_t id : dev->deviceSubmaps)
    if (id != 255) return true;
  return false;
}

// The device's own submap list answers at once; the map is asked only when it is empty.
void offerToMap(const Device* dev) {
  if (!dev->isBeacon() || listsASubmap(dev) || router.getMap()->findSubmapByDevice(dev->address) != 255) return;
  router.getMap()->addDevice(dev->address, false);
  if (isInverseSystem()) router.getMap()->rebuild();
}

// One device's steps; a step that removes the device ends them.
void device_passed_1sec(Device* dev) {
  const uint8_t address = dev->address;
  if (dev->duplicatedAddressTimeout != 0) --dev->duplicatedAddressTimeout;
  offerToMap(dev);
  if (!oscill_active_mode() && !fw_remote_update_executing() && !countSilence(dev)) return;
  if (dev->removeDelaySec != 0 && --dev->removeDelaySec == 0) router.removeDevice(address, removeFromNet);
}

}  // namespace

void router_base_init() {
  prevDevicesCheckTimeSec = 0.0;
  router_roles_init();
}

void restartDevicesCheckTime() { prevDevicesCheckTimeSec = getCurrentTimeSec(); }

void devicesCheckIfNeeded() {
  const double now = getCurrentTimeSec();
  if (now - prevDevicesCheckTimeSec <= 1.0) return;
  prevDevicesCheckTimeSec = now;
  // A snapshot of the addresses: a step may remove any device, so each is looked up again.
  uint8_t addresses[DevicesList::kMaxDevices];
  uint8_t n = 0;
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) addresses[n++] = router.getDevice(i)->address;
  uint8_t index = 1;  // where the next address stands when nobody left the list
  for (uint8_t i = 0; i < n; ++i) {
    Device* dev = router.getDevice(index);
    if (!dev || dev->address != addresses[i]) {
      dev = router.findDevice(addresses[i]);
      index = router.findDeviceId(addresses[i]);
    }
    if (!dev) continue;
    device_passed_1sec(dev);
    // A device that left the list made room for the next one at its index.
    if (router.getDevice(index) == dev) ++index;
  }
}

void router_set_dev_active(Device* dev) {
  if (!dev) return;
  dev->activity_mode = amActiveVisible;
  dev->no_data_sec_cnt = 0;
  if (dev->isNimbet()) dev->clearMoveFilter();
}

void router_dev_enter_sleep(Device* dev) {
  if (!dev) return;
  dev->activity_mode = amSleeping;
  dev->clearRequestFlags();
  dev->setDeviceFlag(DEV_FLAG_VERSIONS_READ, false);
  dev->beaconShortTelemetry.updFlags = 0;
  if (dev->isBeacon()) router.markNimbetsSubmapChanged(true);
  router.mapSaveDelay1Sec();
}

void router_refresh_device(uint8_t address, DeviceActivityMode mode, const uint8_t* idBytes) {
  if (Device* dev = router.findDevice(address)) dev->clearCommon(mode, idBytes);
}

// ---- the disabled-devices mask ---------------------------------------------------------

bool get_device_enabled_flag(uint8_t address) {
  return address == 0 || !addressMaskGet(router.devDisabledMask, address);
}

void set_device_enabled_flag(uint8_t address) { addressMaskSet(router.devDisabledMask, address, false); }

void set_device_disabled_flag(uint8_t address) { addressMaskSet(router.devDisabledMask, address, true); }

void get_device_enabled_mask(uint8_t wordIndex, uint8_t* buf) {
  if (wordIndex >= ADDRESS_MASK_WORDS) return;
  const uint32_t w = router.devDisabledMask[wordIndex];
  for (uint8_t i = 0; i < 4; ++i) buf[i] = static_cast<uint8_t>(w >> (8 * i));
}

void set_device_enabled_mask(uint8_t wordIndex, const uint8_t* buf) {
  if (wordIndex >= ADDRESS_MASK_WORDS) return;
  uint32_t w = 0;
  for (uint8_t i = 0; i < 4; ++i) w |= static_cast<uint32_t>(buf[i]) << (8 * i);
  router.devDisabledMask[wordIndex] = w;
}
