#include "router/router_output.h"

#include "protocols/mb_master.h"

namespace {
uint8_t beacon_coord_send_index = 0;
}

void router_output_init() { beacon_coord_send_index = 0; }

void router_output_send_radio_coord_nia(Device* mobile) {
  if (beacon_coord_send_index != 0)
    mb_master_send_beacons_coordinates_pack_nia(beacon_coord_send_index);
  else
    mb_master_send_new_coordinates(mobile);
}

void router_output_beacons_coord_send_prepare_nia() {
  if (beacon_coord_send_index == 0) beacon_coord_send_index = 1;
}

void router_output_beacons_coord_send_prepare_next_nia(uint8_t index, bool lastPart) {
  beacon_coord_send_index = (lastPart || index == 255) ? 0 : static_cast<uint8_t>(index + 1);
}

uint8_t router_output_beacon_coord_send_index() { return beacon_coord_send_index; }
