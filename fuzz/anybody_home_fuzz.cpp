// The anybody-home admission against any record and any prior state of the address.
// Input: byte 0 the prior state (bit 0 address enabled, bit 1 a record exists, bits 2-3
// its activity mode, bit 4 sent to sleep, bit 5 reconfiguration pending, bit 6 stored
// id all zero), then the 22-byte record. Checked: the reply is the start reply or a
// full admission reply; a kept start reply changed no record; addresses 0 and 255 and a
// disabled address never change the list; at most one record is added.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Device/device.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "protocols/pi2mboard.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_mb.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void clearRouter() {
  while (router.devicesList.getCount() > 1) {
    Device* dev = router.devicesList.getByIndex(1);
    router.devicesList.remove(dev->address);
    delete dev;
  }
  router.devicesRemovedList.clear();
  router.rssiCheckAddress = 0;
  router.saveMapDelayedTimeSec = 0.0;
  for (uint32_t& w : router.devDisabledMask) w = 0xFFFFFFFFu;
  router_dev_com_init();
}

void setUpAddress(uint8_t state, uint8_t address) {
  if (state & 0x01) set_device_enabled_flag(address);
  if (!(state & 0x02) || address == 0 || address == 255 || router.findDevice(address)) return;
  uint8_t id[DEVICE_ID_SIZE];
  std::memset(id, (state & 0x40) ? 0 : 0x5C, sizeof id);
  Device* dev = router.addDevice(address, static_cast<DeviceActivityMode>((state >> 2) % 3), id);
  if (!dev) return;
  dev->setDeviceFlag(DEV_FLAG_SENT_TO_SLEEP, state & 0x10);
  dev->setDeviceFlag(DEV_FLAG_SETTINGS_UNCONFIRMED, state & 0x20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + PI2M_AH_ANSWER_SIZE) return 0;
  qxwpi::setDelayHook([](unsigned) {});
  clearRouter();
  const uint8_t* a = data + 1;
  const uint8_t address = a[3];
  setUpAddress(data[0], address);
  const Device* modem = router.getDevice(0);
  const uint8_t modemAddress = modem->address;
  const uint8_t count = router.getDevicesCount();
  const bool enabled = get_device_enabled_flag(address);

  uint8_t reply[3] = {dahFailed, 2, 0};
  router_mb_anybody_home_answer(a, reply);

  const bool kept = reply[0] == dahFailed && reply[1] == 2 && reply[2] == 0;
  require(kept || ((reply[0] == dahAdded || reply[0] == dahDuplicated) && reply[1] <= 2 && (reply[2] & 1) &&
                   reply[2] <= 3));
  require(router.getDevicesCount() == count || router.getDevicesCount() == count + 1);
  require(router.getDevice(0)->address == modemAddress);
  if (address == 0 || address == 255 || !enabled) require(kept && router.getDevicesCount() == count);
  if (kept) require(router.getDevicesCount() == count);
  if (!kept) require(router.findDevice(address) != nullptr);
  clearRouter();
  return 0;
}
