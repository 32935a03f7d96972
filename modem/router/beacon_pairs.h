// Beacon pairs: two mobile beacons mounted on one object, seen by the device code.
#pragma once

#include <cstdint>

#include "Device/map_position.h"

// Position of the first pair combination that lists the address as its first or second
// beacon and has pair flag 0x20 set; false when there is none.
bool beaconPairsOutputPos(uint8_t address, PointInt* pos);
// Position state of that beacon's side record (left for the first beacon, right for the
// second) when the address belongs to a pair; false otherwise.
bool beaconPairsSideState(uint8_t address, MapPosState* state);
