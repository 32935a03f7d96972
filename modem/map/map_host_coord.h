// The 22-byte coordinate record of one device for the host's extended-coordinates read,
// which gathers six of them per request.
#pragma once

#include <cstdint>

#include "map/map_update_types.h"

// Fills buf (MAP_HOST_COORD_RECORD_SIZE bytes, pre-filled with zeros by the caller) for
// the next device of the router's list in round robin, the modem itself never; ind is
// the record's place in the request (0 to 5), nNimbets the router's count of mobile
// beacons. A mobile with nothing new leaves the record as the caller filled it.
void CONSOLIX_map_fill_next_beacon_coord_ext_for_consolix(uint8_t* buf, uint8_t ind, uint8_t nNimbets);
