// What the motherboard link asks of the user payload buffers.
#pragma once

// A time reset went on air: the user payloads to the beacons are due.
void user_payload_mb_send_to_beacons();

#include <cstdint>

// A user payload of `size` bytes from a device, to its buffer and the stream output.
// Placeholder until the user payload buffers are built: dropped.
void userPayloadWriteBuffer(uint8_t sender, uint8_t size, const uint8_t* bytes);
