/*
 * Gives other modules plain functions over the router's map, so they can name a submap by id
 * without handling Submap objects. The id is looked up again on each call and no pointer is kept
 * between calls. An id that matches no submap yields false or 255, or makes the call do nothing.
 * The map itself is taken from the router without a check, so it must exist before these functions
 * are used.
 */
#include "map/map_queries.h"

#include "map/map.h"
#include "router/router.h"

namespace {
Submap* submapOf(uint8_t submapId) { return router.getMap()->findSubmapByID(submapId); }
}  // namespace

uint8_t mapCollectSubmapsHoldingDevice(uint8_t address, uint8_t* ids, uint8_t maxIds) {
  const Map* map = router.getMap();
  uint8_t n = 0;
  for (uint8_t i = 0; i < map->getSubmapCount() && n < maxIds; i++) {
    const Submap* sm = map->getSubmap(i);
    if (sm->findDeviceIndex(address) != 255) ids[n++] = sm->id;
  }
  return n;
}

bool mapSubmapIsActive(uint8_t submapId) {
  const Submap* sm = submapOf(submapId);
  return sm && sm->submapIsActive();
}

uint8_t mapSubmapBaseAddress(uint8_t submapId) {
  const Submap* sm = submapOf(submapId);
  return sm ? sm->prevMapCase.first_trilat.adr_base : 255;
}

void mapSubmapUpdateDeviceLocalPos(uint8_t submapId, Device* dev) {
  Submap* sm = submapOf(submapId);
  if (sm && dev) sm->updateDeviceLocalPos(dev->address);
}

void mapSubmapMoveBaseToDevice(uint8_t submapId, Device* dev) {
  Submap* sm = submapOf(submapId);
  if (!sm || !dev) return;
  // The base point has to move before the loop, because the other members' local positions are
  // recomputed for the new base.
  sm->setBasePointWithoutMove(dev->map_data.posGlobal.posMm);
  for (uint8_t i = 0; i < sm->getDevicesCount(); i++) {
    const uint8_t addr = sm->getDeviceAddress(i);
    if (addr != dev->address) sm->updateDeviceLocalPos(addr);
  }
}

void mapSubmapUpdateAngleXY2Beacons(uint8_t submapId) {
  if (Submap* sm = submapOf(submapId)) sm->updateAngleXYFor2beaconsSubmap();
}

uint16_t mapActiveSubmapsChecksum() {
  const Map* map = router.getMap();
  uint16_t sum = 0;
  for (uint8_t i = 0; i < map->getSubmapCount(); i++) {
    const Submap* sm = map->getSubmap(i);
    // The sum wraps at 16 bits and does not depend on submap order: 0xFFF0 plus 0x0020 gives
    // 0x0010.
    if (sm->submapIsActive()) sum = static_cast<uint16_t>(sum + sm->getSubmapChecksum());
  }
  return sum;
}

uint32_t mapGetChecksum() { return router.getMap()->mapChecksum; }
void mapSetChecksum(uint32_t checksum) { router.getMap()->mapChecksum = checksum; }
bool mapAllSubmapsFrozen() { return router.getMap()->isAllFrozen(); }

// The caller must provide room for 8 ids; they are left untouched when the result is false.
bool mapSubmapNearbySubmaps(uint8_t submapId, uint8_t* ids) {
  const Submap* sm = submapOf(submapId);
  if (!sm) return false;
  sm->getNearbySubmaps(ids);
  return true;
}

void mapRemoveDevice(uint8_t address) { router.getMap()->removeDevice(address); }
