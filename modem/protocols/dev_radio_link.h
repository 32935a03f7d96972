// What the motherboard link needs from the device radio protocol. The protocol's own
// module replaces these bodies when it lands; until then answers are logged only.
#pragma once

#include <cstdint>

// Processes a radio answer (sender address, function code, payload, CRC) and returns
// the protocol's result code (0 processed, 1 not applicable, 2, 3, 10, 12 announcement).
uint8_t dev_radio_process_received_answer(const uint8_t* packet, uint16_t size);
// A radio exchange timed out: drop the pending answer processing.
void dev_radio_cancel_pending();
// Register code of the request being sent (0xFFFE not a register access, 0xFFFF none).
uint16_t dev_radio_processing_request_get();
// Function code of the frame last handed to the motherboard.
uint8_t dev_radio_last_function_code();

class Device;
// A received range from its raw little-endian u16 field (mm): the raw value times the
// map's range scale multiplier, corrected for the speed of sound and the range offset.
// Placeholder for the answer module: the correction's chip-type option is never set.
uint32_t mb_master_getReceivedRange(const uint8_t* bytes, Device* transmitter);

// The router's requests of the device radio protocol.
// Confirms the time-reset answer of a multi-frequency cycle (delayed confirmation).
void confirm_rx_time_reset_answer(Device* dev, bool confirmed);
// Sends the mobile's new coordinates by radio.
bool dev_radio_send_mobile_coord(Device* mobile);
// Sends the next beacon-coordinates pack, from device index `index` on.
bool dev_radio_send_beacons_coord_pack(uint8_t index);
