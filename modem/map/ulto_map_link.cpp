#include "map/ulto_map_link.h"

// Placeholders until the ulto map store is built: this modem has no map id there, the
// store holds no submaps or beacons and there is nothing to keep in line.
uint8_t get_map_id_in_ulto_map() { return 255; }
void set_map_id_in_ulto_map(uint8_t /*id*/, bool /*restart*/) {}
void ultoMapSync() {}
uint16_t ulto_map_submaps_count(uint8_t /*mapId*/) { return 0; }
bool ulto_map_submap(uint8_t /*mapId*/, uint16_t /*index*/, UltoMapSubmapView* /*out*/) { return false; }
uint16_t ulto_map_beacons_count(uint8_t /*mapId*/) { return 0; }
bool ulto_map_beacon(uint8_t /*mapId*/, uint16_t /*index*/, UltoMapBeaconView* /*out*/) { return false; }
void ulto_map_settings_file_changed() {}
