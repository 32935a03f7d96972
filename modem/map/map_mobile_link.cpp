/*
 * Passes two requests on to the router's map; an unknown submap id gives false and leaves ids
 * untouched.
 */
#include "map/map_mobile_link.h"

#include "map/map.h"
#include "router/router.h"

bool mapSubmapNearbySubmaps(uint8_t submapId, uint8_t* ids) {
  const Submap* sm = router.getMap()->findSubmapByID(submapId);
  if (!sm) return false;
  sm->getNearbySubmaps(ids);
  return true;
}

void mapRemoveDevice(uint8_t address) { router.getMap()->removeDevice(address); }
