// Radio coordinate output of the non-inverse system: a mobile's new coordinates, or,
// while a beacon-coordinates round runs, the round's next pack.
#pragma once

#include <cstdint>

class Device;

void router_output_init();
void router_output_send_radio_coord_nia(Device* mobile);
// Starts a round at device index 1 unless one runs.
void router_output_beacons_coord_send_prepare_nia();
// After the pack from `index` went out: the next index, or the end of the round.
void router_output_beacons_coord_send_prepare_next_nia(uint8_t index, bool lastPart);
// Device index of the round's next pack; 0 while no round runs.
uint8_t router_output_beacon_coord_send_index();
