// What the map file asks of the ulto (multi-modem) map store.
#pragma once

#include <cstdint>

// This modem's map id in the ulto map; 255 = none.
uint8_t get_map_id_in_ulto_map();
// Takes a new map id; with restart the program restarts to load the matching map.
void set_map_id_in_ulto_map(uint8_t id, bool restart);
// Brings the ulto map in line with the live map after it was saved.
void ultoMapSync();
