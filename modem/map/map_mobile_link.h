// What a mobile record asks of the map: the nearby submaps of the last submap that
// tracked it, and taking a replaced record's address out of every submap.
#pragma once

#include <cstdint>

constexpr uint8_t SUBMAP_NEARBY_MAX = 8;

// Copies the submap's 8 nearby submap ids (255 = empty); false when it does not exist.
bool mapSubmapNearbySubmaps(uint8_t submapId, uint8_t* ids);
// Removes the address from every submap of the map.
void mapRemoveDevice(uint8_t address);
