// What the zone sender and the user payload buffers need from the device radio
// protocol's request senders. The protocol's own module replaces these bodies when it
// lands.
#pragma once

#include <cstdint>

// Zone write (function 97) with the given zone packet to destination (0 = broadcast).
// True when the frame was handed to the radio, false when it was refused and nothing
// was sent. Placeholder: refuses, so no zone packet goes on air yet.
bool mb_master_send_write_global_zones_cmd_buf(uint8_t destination, const uint8_t* bytes, uint8_t size);

// User payload block (function 116, the frame of userPayload2BBuildFrame) with n data
// bytes to one device. Placeholder: refuses (false), nothing goes on air yet.
bool mb_master_send_user_payload_2b(uint8_t address, const uint8_t* data, uint8_t n);
