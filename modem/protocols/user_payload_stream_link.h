// What the stream output asks of the user payload buffers.
#pragma once

#include <cstdint>

constexpr uint8_t USER_PAYLOAD_STREAM_SERIAL = 1;
constexpr uint8_t USER_PAYLOAD_STREAM_UDP = 2;
// Largest stream payload of a block (8-byte time and 58 data bytes).
constexpr uint8_t USER_PAYLOAD_STREAM_MAX = 66;

// When the newest block has not yet gone to this stream (dest: serial or UDP): writes
// its stream payload at dbuf (at most USER_PAYLOAD_STREAM_MAX bytes), the sender at
// *address, and returns the byte count; otherwise 0.
uint8_t getStreamUserPayload(uint8_t* dbuf, uint8_t dest, uint8_t* address);
