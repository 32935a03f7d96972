// The host's misc commands (0xB007) for the modem itself, split by what they touch: the
// map and devices, and the settings' default blocks. Each takes the command data after
// the command id (p0 at params[0]) and its size, answers and asks for a restart itself.
#pragma once

#include <cstdint>

// The program state starts again in place after these, once the answer has gone.
constexpr int32_t MISC_RESTART_CODE = 3;

// Erase the map; p0 = 1 keeps the devices whose bit is set in the mask at p1-p32.
void misc_erase_map(const uint8_t* params, uint8_t size);
// Every submap and device moves so that the given point becomes the origin.
void misc_set_to_zero(const uint8_t* params, uint8_t size);
// Submaps holding beacon p0 start their trilateration with it.
void misc_select_beacon(const uint8_t* params);
// The router's measurement-distances context (manual or normal).
void misc_manual_distances(const uint8_t* params, uint8_t size);
// Commands 34, 36, 37, 41 and 49: default blocks and the profile.
void misc_defaults_part(uint8_t command, const uint8_t* params, uint8_t size);
