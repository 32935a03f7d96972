// Host writes of the device records the modem keeps: the routed-device record (0x5002,
// also the map origin on the modem's own record), the range flags (0x4200) and a mobile
// beacon's no-service submaps (0x5006).
#include <cstring>

#include "Device/device.h"
#include "Device/mobile_device.h"
#include "protocols/mb_read_records.h"
#include "protocols/mb_slave_handlers.h"
#include "protocols/mb_slave_writes.h"
#include "router/beacon_pairs.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "sleep/sleep_net.h"
#include "utils/le_bytes.h"

namespace {

constexpr uint8_t DEV_RQ_ROUTED_WRITE = 23;
constexpr uint8_t DEV_RQ_MODE_ORIGIN = 3;
constexpr uint8_t FLAG_REMOVE = 0x04;
constexpr uint8_t FLAG_SET_FIXED = 0x08;
constexpr uint8_t FLAG_CLEAR_FIXED = 0x10;
constexpr uint8_t FLAG_SET_MANUAL = 0x20;
constexpr uint8_t FLAG_CLEAR_MANUAL = 0x40;
constexpr uint8_t REMOVE_DELAY_SEC = 1;
constexpr uint32_t REMOVE_SAVE_DELAY_MS = 3000;

// A sleeping device leaves the net at once (true: its record is gone). Any other one
// leaves after a second, disabled and asked to leave its sleep mode; it also leaves the
// wake masks without being enabled again, so nothing wakes or re-adds it.
bool removeRouted(Device* dev) {
  const uint8_t address = dev->address;
  if (dev->activity_mode == amSleeping) {
    router_dev_com_clear_access_needed(dev, DEV_RQ_ROUTED_WRITE);
    MbSlaveState& s = mbSlaveState();
    s.racDevice = nullptr;
    s.remoteAccessNeeded = false;
    router.removeDevice(address, removeFromNet);
    return true;
  }
  router.removeDeviceDelayed(address, REMOVE_DELAY_SEC);
  set_device_disabled_flag(address);
  general_devices_buffered_rw_data.w_sleep_mode = 0;
  router_dev_com_set_access_needed(dev, DEV_RQ_FORCED_SLEEP, DEV_RQ_MODE_NORMAL, drsInternal, 0);
  router.mapSaveDelayMs(REMOVE_SAVE_DELAY_MS);
  wakeup_forget_address(address);
  return false;
}

void applyFlagPair(Device* dev, uint8_t flags, uint8_t setBit, uint8_t clearBit, uint32_t deviceFlag) {
  if (flags & setBit) dev->setDeviceFlag(deviceFlag, true);
  if (flags & clearBit) dev->setDeviceFlag(deviceFlag, false);
}

void applyDefaultHeight(Device* dev, const uint8_t* d) {
  if (!dev->isMobile()) return;
  const int32_t h = le_get16s(d);
  if (h == dev->defaultHeightMm) return;
  dev->defaultHeightMm = h;
  router.mapSaveDelay1Sec();
}

}  // namespace

void mb_write_routed_device_params_device(const MbRequest& rq) {
  const uint8_t mode = mb_write_forward_unfrozen(DEV_RQ_ROUTED_WRITE);
  Device* dev = rq.device;
  const uint8_t* d = rq.data;
  applyDefaultHeight(dev, d);
  router.clearMobileFiltersAll();
  beaconsCombinations.processWriteRoutedDeviceParams(dev->address, d, rq.n);
  if (!(d[2] & FLAG_REMOVE) || !removeRouted(dev)) {
    applyFlagPair(dev, d[2], FLAG_SET_FIXED, FLAG_CLEAR_FIXED, DEV_FLAG_POS_FIXED);
    applyFlagPair(dev, d[2], FLAG_SET_MANUAL, FLAG_CLEAR_MANUAL, DEV_FLAG_MANUALLY_LOCATED);
    dev->rtp_params[0] = d[13];
    dev->rtp_params[1] = d[14];
  }
  modbus_answer_write(0, mode);
}

// The map origin: a change goes to every mobile beacon.
void mb_write_routed_device_params_modem(const MbRequest& rq) {
  trouter_saveable& r = saveable_data_cflash.router_saveable;
  const trouter_saveable before = r;
  r.latitude_x100ndeg = le_get32s(rq.data + 16);
  r.longitude_x100ndeg = le_get32s(rq.data + 20);
  const uint8_t result = mb_write_save_if_changed(r, before);
  if (result == 0 && std::memcmp(&r, &before, sizeof before) != 0) {
    for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
      Device* dev = router.getDevice(i);
      if (!dev->isMobile()) continue;
      router_dev_com_set_access_needed(dev, DEV_RQ_ROUTED_WRITE, DEV_RQ_MODE_ORIGIN, drsInternal, 0);
    }
  }
  mb_write_answer_modem(result);
}

void mb_write_ranges_adj_device(const MbRequest& rq) {
  if (rq.device->rangesContainer.setFlagsFromBuffer(rq.data)) router.rangesSaveDelay1Sec();
  mb_write_answer_modem(0);
}

void mb_write_routed_device_ext2_params(const MbRequest& rq) {
  MobileDevice* mobile = rq.device ? asMobileDevice(rq.device) : nullptr;
  if (mobile) mobile->processNoServiceSubmaps(rq.data, rq.n);
  mb_write_answer_modem(0);
}
