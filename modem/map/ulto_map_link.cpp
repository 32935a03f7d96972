#include "map/ulto_map_link.h"

// Placeholders until the ulto map store is built: this modem has no map id there and
// there is nothing to keep in line.
uint8_t get_map_id_in_ulto_map() { return 255; }
void set_map_id_in_ulto_map(uint8_t /*id*/, bool /*restart*/) {}
void ultoMapSync() {}
