#include "map/map_mobile_link.h"

// Placeholders until the map holds submaps: there is no submap to ask.
bool mapSubmapNearbySubmaps(uint8_t /*submapId*/, uint8_t* /*ids*/) { return false; }
void mapRemoveDevice(uint8_t /*address*/) {}
