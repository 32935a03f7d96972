// Senders of the device radio protocol that are not built yet (the coordinates
// broadcasts; the protocol's own module replaces these bodies when they land), and the
// 0xFE01 read after an announcement.
#pragma once

#include <cstdint>

class Device;

// Asks a device that announced itself for its versions and CPU id (register 0xFE01).
void mb_master_send_read_versions_cpu_id(uint8_t address);
// Sends the mobile's new coordinates by radio. Placeholder: nothing is sent (true).
bool dev_radio_send_mobile_coord(Device* mobile);
// Sends the next beacon-coordinates pack, from device index `index` on. Placeholder:
// nothing is sent (true).
bool dev_radio_send_beacons_coord_pack(uint8_t index);
