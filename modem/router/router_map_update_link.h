// Router state and actions that the map's per-cycle update and its host records need
// and that the router does not offer yet. Each stands for the router member named in
// its comment; when the router gains it, the callers switch and the function goes.
#pragma once

#include <cstdint>

#include "map/submap_types.h"

class Device;

// Router::isSkippedMeasurementCycle: frozen-cycle mode with the measurement-mode setting
// on and no measurement request in process.
bool router_map_is_skipped_measurement_cycle();
// Router::is_MFNIA_Active: multi-frequency enabled, whole map frozen, no oscilloscope.
bool router_map_is_mfnia_active();
// Router::isUpdateRateBoost: map frozen with the boost bit, no wake-up, at least 1 s
// since the last tiny wake-up, no remote software update.
bool router_map_is_update_rate_boost();
// Router::getCoordinatesOutputMode: 2 when control bit 2 is set and the map has more
// than one submap, else 1 when bit 7 is set, else 0.
uint8_t router_map_coordinates_output_mode();
// oscill_active_mode: the oscilloscope mode runs.
bool router_map_oscill_active_mode();
// Router::mapUpdate: runs the map update for the transmitter (Map::rebuild uses it).
bool router_map_update(uint8_t txAddress, const uint8_t* submaps, uint8_t n, MapBuildMode mode);
// router_output_send_radio_coord_nia: queues the mobile's coordinates for the radio.
void router_map_send_radio_coord_nia(Device* transmitter);
