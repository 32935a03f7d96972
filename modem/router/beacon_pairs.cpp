#include "router/beacon_pairs.h"

// Placeholders until the beacon pairs are built: no device belongs to a pair.
bool beaconPairsOutputPos(uint8_t /*address*/, PointInt* /*pos*/) { return false; }
bool beaconPairsSideState(uint8_t /*address*/, MapPosState* /*state*/) { return false; }
