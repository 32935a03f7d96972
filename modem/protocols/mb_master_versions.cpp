// Versions answers: a device whose hardware type or options changed becomes another
// kind of record (a mobile one, or the stationary beacon kept since its removal), and
// the map takes it in or lets it go.
#include <cstdio>
#include <cstring>

#include "Device/mobile_device.h"
#include "map/map.h"
#include "map/submap.h"
#include "protocols/mb_master_answers.h"
#include "router/router.h"

namespace {

constexpr uint32_t OLD_MAP_SENDER_VERSION = 6303;

void takeVersionBytes(Device* dev, const uint8_t* d) {
  DeviceVersion& v = dev->version;
  v.minor_version = d[0];
  v.major_version = d[1];
  v.minor2_version = d[2];
  v.options = d[3];
  v.device_type = d[5];
  v.usecase = d[6];
}

// The restored beacon takes its submap slots back; a slot whose submap is gone is
// cleared so that nothing refers to it.
void rejoinSubmaps(Device* dev) {
  Map* map = router.getMap();
  for (uint8_t& id : dev->deviceSubmaps) {
    if (id == 255) continue;
    Submap* sm = map->findSubmapByID(id);
    if (!sm) {
      id = 255;
      continue;
    }
    sm->addDevice(dev->address, false);
    sm->updateDeviceLocalPos(dev->address);
    sm->trilaterationStartAdr = dev->address;
    sm->setUpdatedFlag();
    sm->adjustSubmapPositionToBeacons();
    sm->setFrozenModified(false);
  }
}

// A beacon removed earlier under this address comes back when its CPU id matches; it
// keeps the version record just read.
Device* restoreRemoved(Device* dev) {
  Device* kept = router.devicesRemovedList.getByAdr(dev->address);
  if (!kept) return dev;
  if (!kept->sameCPUId(dev)) {
    router.deleteDevice(kept);
    return dev;
  }
  router.devicesRemovedList.remove(kept->address);
  if (!router.replaceDeviceToRestored(dev, kept)) {
    router.deleteDevice(kept);
    return dev;
  }
  kept->version = dev->version;
  router.deleteDevice(dev);
  kept->setActiveVisible();
  rejoinSubmaps(kept);
  return kept;
}

Device* changeKind(Device* dev) {
  const uint8_t address = dev->address;
  if (dev->isRealMobile() && !dynamic_cast<MobileDevice*>(dev)) {
    std::printf(" Init mobile beacon...");
    dev->clearAllRanges();
    mobileDeviceReplace(dev);
    std::printf("  done\r");
  } else if (dev->isBeacon()) {
    restoreRemoved(dev);
  }
  // Whatever happened above, the listed record is the one to go on with.
  dev = router.findDevice(address);
  if (!dev) return nullptr;
  if (dev->isBeacon()) router.getMap()->addDevice(address, false);
  else if (dev->isNimbet()) router.getMap()->removeDevice(address);
  return dev;
}

}  // namespace

Device* mb_master_process_read_versions(Device* dev, const uint8_t* d) {
  const DeviceVersion before = dev->version;
  takeVersionBytes(dev, d);
  if (before.device_type != dev->version.device_type || before.options != dev->version.options ||
      !dev->getDeviceFlag(DEV_FLAG_VERSIONS_READ))
    dev = changeKind(dev);
  if (!dev) return nullptr;
  if (dev->getVersionInt() <= OLD_MAP_SENDER_VERSION) router.notFrozenSendMapDisabled = true;
  if (!dev->devIdZero()) dev->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  return dev;
}
