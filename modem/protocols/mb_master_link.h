// What other modules need from the device radio protocol's request senders. The
// protocol's own module replaces these bodies when it lands.
#pragma once

#include <cstdint>

// Zone write (function 97) with the given zone packet to destination (0 = broadcast).
// True when the frame was handed to the radio, false when it was refused and nothing
// was sent. Placeholder: refuses, so no zone packet goes on air yet.
bool mb_master_send_write_global_zones_cmd_buf(uint8_t destination, const uint8_t* bytes, uint8_t size);

// User payload block (function 116, 52 bytes handed over) with n data bytes to one
// device. Placeholder: hands the frame straight to the transmit command; false when
// the block is refused (more than 49 bytes) or the transmit command fails.
bool mb_master_send_user_payload_2b(uint8_t address, const uint8_t* data, uint8_t n);

// Broadcast of the sleeping-devices list (register 0x3101) as a waking packet, from the
// router's disabled-devices mask, the sleep module's wake mask and the listed devices.
// Placeholder: hands the frame straight to the motherboard's waking-packet command and
// answers true ("sent"); the request senders add their own bookkeeping around it.
bool mb_master_send_write_sleeping_devices_list();

// Hands a cycle request to the radio as a master request: `bytes` are the frame from
// the function code on, to destination (0 = broadcast), with the
// answer time-out in ms. True when handed over. Placeholder: refuses, nothing goes on air.
bool mb_master_send_cycle_request(uint8_t destination, const uint8_t* bytes, uint8_t size, uint32_t timeoutMs);
