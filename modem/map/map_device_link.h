// What the device records and the router ask of the map and its submaps. The map
// module answers these from its submap list.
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
