#include "map/map_device_link.h"

// Placeholders until the map and its submaps are built: the map holds no submap.
uint8_t mapCollectSubmapsHoldingDevice(uint8_t /*address*/, uint8_t* /*ids*/, uint8_t /*maxIds*/) { return 0; }
bool mapSubmapIsActive(uint8_t /*submapId*/) { return false; }
uint8_t mapSubmapBaseAddress(uint8_t /*submapId*/) { return 255; }
void mapSubmapUpdateDeviceLocalPos(uint8_t /*submapId*/, Device* /*dev*/) {}
void mapSubmapMoveBaseToDevice(uint8_t /*submapId*/, Device* /*dev*/) {}
void mapSubmapUpdateAngleXY2Beacons(uint8_t /*submapId*/) {}
uint16_t mapActiveSubmapsChecksum() { return 0; }

namespace {
uint32_t placeholderChecksum = 0;
}

uint32_t mapGetChecksum() { return placeholderChecksum; }
void mapSetChecksum(uint32_t checksum) { placeholderChecksum = checksum; }
bool mapAllSubmapsFrozen() { return true; }
