// What other modules need from the device radio protocol's request senders. The
// protocol's own module replaces these bodies when it lands.
#pragma once

#include <cstdint>

// Zone write (function 97) with the given zone packet to destination (0 = broadcast).
// True when the frame was handed to the radio, false when it was refused and nothing
// was sent. Placeholder: refuses, so no zone packet goes on air yet.
bool mb_master_send_write_global_zones_cmd_buf(uint8_t destination, const uint8_t* bytes, uint8_t size);

// Broadcast of the sleeping-devices list (register 0x3101) as a waking packet, from the
// router's disabled-devices mask, the sleep module's wake mask and the listed devices.
// Placeholder: hands the frame straight to the motherboard's waking-packet command and
// answers true ("sent"); the request senders add their own bookkeeping around it.
bool mb_master_send_write_sleeping_devices_list();

// Hands a cycle request to the radio as a master request: `bytes` are the frame from
// the function code on, to destination (0 = broadcast), with the
// answer time-out in ms. True when handed over. Placeholder: refuses, nothing goes on air.
bool mb_master_send_cycle_request(uint8_t destination, const uint8_t* bytes, uint8_t size, uint32_t timeoutMs);

// Read of the versions and CPU id (register 0xFE01) of a device that announced itself.
// Placeholder: nothing goes on air yet.
void mb_master_send_read_versions_cpu_id(uint8_t address);

class Device;
// A radio exchange timed out: drop the pending answer processing. Placeholder: nothing.
void dev_radio_cancel_pending();
// Register code of the request being sent (0xFFFE not a register access, 0xFFFF none).
// Placeholder: none.
uint16_t dev_radio_processing_request_get();
// Function code of the frame last handed to the motherboard. Placeholder: 0.
uint8_t dev_radio_last_function_code();
// Sends the mobile's new coordinates by radio. Placeholder: answers sent, sends nothing.
bool dev_radio_send_mobile_coord(Device* mobile);
// Sends the next beacon-coordinates pack, from device index `index` on. Placeholder:
// answers sent, sends nothing.
bool dev_radio_send_beacons_coord_pack(uint8_t index);
