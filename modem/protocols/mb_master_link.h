// What other modules need from the device radio protocol's request senders. The
// protocol's own module replaces these bodies when it lands.
#pragma once

#include <cstdint>

// Zone write (function 97) with the given zone packet to destination (0 = broadcast).
// True when the frame was handed to the radio, false when it was refused and nothing
// was sent.
bool mb_master_send_write_global_zones_cmd_buf(uint8_t destination, const uint8_t* bytes, uint8_t size);

// Broadcast of the sleeping-devices list (register 0x3101) as a waking packet, from the
// router's disabled-devices mask, the sleep module's wake mask and the listed devices.
// True when the motherboard took it.
bool mb_master_send_write_sleeping_devices_list();

// Hands a cycle request to the radio as a master request: `bytes` are the frame from
// the function code on, to destination (0 = broadcast), with the
// answer time-out in ms. True when handed over.
bool mb_master_send_cycle_request(uint8_t destination, const uint8_t* bytes, uint8_t size, uint32_t timeoutMs);
