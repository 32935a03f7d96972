// The router's map between runs: "map.bin" loaded into and saved from the live map and
// device list, the frozen-map save, the erase of all three map files and the guards
// that keep a save from running during a load or another save. Main thread only.
#pragma once

#include <cstdint>

#include "soft_functions/map_file_codec.h"

// Loads "map.bin" into the router's map and device list. True when a map was loaded; a
// missing or empty file is silent, a damaged one prints "Load map error" and changes
// nothing.
bool cflash_init_map();
// True only while cflash_init_map runs: the submap and router code ask before saving.
bool mapIsInitializing();

// Writes "map.bin" from the live map, power-safe, then brings the ulto map in line.
// Refused (false) during a load or another live-map save; a failed write prints
// "Save map error" and keeps the old file.
bool cflash_save_map();
// Writes "map.bin" from this modem's map in the ulto map, frozen, with the live mobile
// devices; at most 255 device records. Refused during a load or another such save; a
// failed write prints "Save map from ultomap error". Turns the trace lines on for good.
bool cflash_save_ultomap_map();
// cflash_save_map when the whole map is frozen, else false.
bool cflash_save_map_if_frozen();

// Saves the settings, empties "map.bin", "zones.bin" and "distances.bin" (power-safe),
// keeps only submap 0 without members, deletes the zones in memory with their pending
// save and, unless keepDevices, every device but the modem.
bool cflash_save_saveable_erase_map(bool keepDevices = false);

// The live map and device list as file records (what cflash_save_map writes).
MapFileContent mapFileContentFromRouter();

// Trace lines of loading and saving; off at start.
extern bool debugLoadSaveMap;
