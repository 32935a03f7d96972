// Admission of a device that answered the anybody-home broadcast: the router adds or
// refreshes it, raises the reads of its identity and settings, and tells the board what
// to answer it ([result][activity mode][flags]).
#include <wiringPi.h>

#include <cstdio>
#include <cstring>

#include "Device/mobile_device.h"
#include "protocols/pi2mboard.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_mb.h"
#include "sleep/sleep_net.h"

namespace {

constexpr uint8_t AH_ADDRESS = 3, AH_MAJOR = 4, AH_MINOR = 5, AH_TYPE = 6, AH_FLAGS = 7, AH_CPU_ID = 8;
constexpr uint8_t AH_FLAG_AWAKE = 0x01, AH_FLAG_BIT1 = 0x02;
constexpr uint32_t DEV_FLAG_AH_CLEARED = 0x800000;
// The reads that bring a newly admitted device's record up to date: its versions and
// routed parameters, then its settings pages.
constexpr uint8_t kAdmissionReads[] = {11, 22};
constexpr uint8_t kSettingsPageReads[] = {DEV_RQ_US_PARAMS, DEV_RQ_CTRL_PARAMS};
constexpr uint8_t kAdmissionReadMode = 3;

bool idIsZero(const uint8_t* id) {
  for (uint8_t i = 0; i < DEVICE_ID_SIZE; i++)
    if (id[i]) return false;
  return true;
}

void refresh(Device* dev, const uint8_t* id) {
  uint8_t copy[DEVICE_ID_SIZE];
  std::memcpy(copy, id, DEVICE_ID_SIZE);
  router_refresh_device(dev->address, amActiveVisible, copy);
}

// Answers the router does not take: the reply keeps its start value.
bool ignored(uint8_t address, const Device* dev, bool addingFrozen) {
  if (address == 0 || address == 255) return true;  // no device may hold these
  if (addingFrozen && !was_waking_address(address)) return true;
  if (!get_device_enabled_flag(address)) return true;
  if (dev) return dev->getDeviceFlag(DEV_FLAG_SENT_TO_SLEEP);
  return addingFrozen;
}

// Brings a known device back; true when it still needs the (re)add step.
bool comeBack(Device* dev, const uint8_t* a) {
  dev->setDeviceFlag(DEV_FLAG_REMOVED_KEPT, false);
  if (dev->activity_mode == amActiveLost) {
    refresh(dev, dev->dev_id_arr);
    return idIsZero(dev->dev_id_arr);
  }
  if (dev->activity_mode == amSleeping) {
    if (a[AH_FLAGS] & AH_FLAG_AWAKE) refresh(dev, dev->dev_id_arr);
    router.mapSaveDelay1Sec();
    return idIsZero(dev->dev_id_arr);
  }
  return true;
}

Device* admit(Device* dev, const uint8_t* cpuId, uint8_t address) {
  if (dev && idIsZero(dev->dev_id_arr)) {
    refresh(dev, cpuId);
    return dev;
  }
  if (!dev) {
    Device* added = router.addDevice(address, amActiveVisible, cpuId);
    if (added) router.mapSaveDelay1Sec();
    return added;
  }
  if (router.getMap()->isAllFrozen()) router.mapSaveDelay1Sec();
  return router.addDevice(address, amActiveVisible, cpuId);
}

Device* makeMobile(Device* dev) {
  if (!dev->isMobile() || dynamic_cast<MobileDevice*>(dev)) return dev;
  std::printf("Init mobile beacon...");
  MobileDevice* mobile = new MobileDevice(*dev);
  if (!router.replaceDeviceToMobile(dev, mobile)) {
    delete mobile;
    return dev;
  }
  delete dev;
  std::printf("  done\r");
  return mobile;
}

void raiseAdmissionReads(Device* dev) {
  for (uint8_t id : kAdmissionReads) router_dev_com_set_access_needed(dev, id, kAdmissionReadMode, drsInternal, 0);
  router_mb_read_device_settings_pages(dev);
  delay(2);
  dev->wakesRepeat = 0;
  if (router.rssiCheckAddress == 0) router.rssiCheckAddress = dev->address;
}

uint8_t accept(Device* dev, const uint8_t* a) {
  if (dev->duplicatedAddressTimeout) {
    std::printf("  duplicated address \r");
    return dahDuplicated;
  }
  std::printf("  not duplicated address\r");
  std::printf(" SZ= %d %d \r\n", a[0], a[1]);
  dev->version.major_version = a[AH_MAJOR];
  dev->version.minor_version = a[AH_MINOR];
  dev->version.device_type = a[AH_TYPE];
  dev->version.minor2_version = 0;
  dev->version.options = 0;
  dev = makeMobile(dev);
  dev->setDeviceFlag(DEV_FLAG_VERSIONS_READ | DEV_FLAG_AH_CLEARED, false);
  if (!idIsZero(a + AH_CPU_ID)) raiseAdmissionReads(dev);
  router.unfreezeForTimeMs(3000);
  return dahAdded;
}

void printCpuId(const uint8_t* id, uint8_t address) {
  std::printf("  CPU ID: ");
  for (uint8_t i = 0; i < DEVICE_ID_SIZE; i++) std::printf("%02x ", id[i]);
  if (idIsZero(id)) std::printf(" ZERO ID !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!  %d\r\n", address);
}

}  // namespace

void router_mb_read_device_settings_pages(Device* dev) {
  for (uint8_t id : kSettingsPageReads) router_dev_com_set_access_needed(dev, id, kAdmissionReadMode, drsInternal, 0);
  dev->waitReadSettings = true;
}

void router_mb_anybody_home_answer(const uint8_t* a, uint8_t* reply) {
  const uint8_t address = a[AH_ADDRESS];
  const uint8_t* cpuId = a + AH_CPU_ID;
  Device* dev = router.findDevice(address);
  if (ignored(address, dev, router.isFrozenAddDevicesDisabled())) return;
  const bool add = dev ? comeBack(dev, a) : true;
  if (add) dev = admit(dev, cpuId, address);
  if (!dev) return;  // the router could not take it: no record, the start reply stands
  if (a[AH_FLAGS] & AH_FLAG_BIT1) dev->setDeviceFlag(DEV_FLAG_ANNOUNCE_BIT1, true);
  if (!dev->getDeviceFlag(DEV_FLAG_VERSIONS_READ) && std::memcmp(dev->dev_id_arr, cpuId, DEVICE_ID_SIZE) == 0)
    dev->duplicatedAddressTimeout = 0;
  std::printf("Device ADDED: %d \r\n", address);
  const uint8_t result = accept(dev, a);
  dev = router.findDevice(address);
  printCpuId(cpuId, address);
  reply[0] = result;
  reply[1] = static_cast<uint8_t>(dev->activity_mode);
  reply[2] = static_cast<uint8_t>(0x01 | (dev->getDeviceFlag(DEV_FLAG_SETTINGS_UNCONFIRMED) ? 0x02 : 0));
}
