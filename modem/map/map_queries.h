// What the device records, the mobile records and the router ask of the map and its
// submaps, answered from the submap list. Kept out of line so that the device headers
// need not pull in the map's.
#pragma once

#include <cstdint>

class Device;

// Ids (in map order) of the submaps whose member lists hold the address, at most maxIds;
// returns how many were written.
uint8_t mapCollectSubmapsHoldingDevice(uint8_t address, uint8_t* ids, uint8_t maxIds);
// The submap exists and is active for tracking.
bool mapSubmapIsActive(uint8_t submapId);
// Address of the submap's base beacon (first trilateration base); 255 when the submap
// does not exist.
uint8_t mapSubmapBaseAddress(uint8_t submapId);
// Recomputes the device's plane-local position in the submap.
void mapSubmapUpdateDeviceLocalPos(uint8_t submapId, Device* dev);
// Moves the submap's base point (not its members) to the device's global position and
// recomputes the other members' local positions.
void mapSubmapMoveBaseToDevice(uint8_t submapId, Device* dev);
// Updates the XY angle of a two-beacon submap from its members.
void mapSubmapUpdateAngleXY2Beacons(uint8_t submapId);
// 16-bit sum of the checksums of the active submaps.
uint16_t mapActiveSubmapsChecksum();
uint32_t mapGetChecksum();
void mapSetChecksum(uint32_t checksum);
// Every submap of the map is frozen.
bool mapAllSubmapsFrozen();

// Of a mobile record: the nearby submaps of the last submap that tracked it, and
// taking a replaced record's address out of every submap.
constexpr uint8_t SUBMAP_NEARBY_MAX = 8;

// Copies the submap's 8 nearby submap ids (255 = empty); false when it does not exist.
bool mapSubmapNearbySubmaps(uint8_t submapId, uint8_t* ids);
// Removes the address from every submap of the map.
void mapRemoveDevice(uint8_t address);
