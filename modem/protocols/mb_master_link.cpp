#include "protocols/mb_master_link.h"

void mb_master_send_read_versions_cpu_id(uint8_t /*address*/) {}
bool dev_radio_send_mobile_coord(Device* /*mobile*/) { return true; }
bool dev_radio_send_beacons_coord_pack(uint8_t /*index*/) { return true; }
