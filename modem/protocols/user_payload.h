// User payload from devices (function 116 answers): a ring of 8 blocks that the host
// reads (request 0x0004), and the newest block offered once to each stream output.
// Main thread only.
#pragma once

#include <cstdint>

constexpr uint8_t USER_PAYLOAD_ITEMS = 8;
constexpr uint8_t USER_PAYLOAD_MAX_DATA = 58;
// Host record: sender, n + 8, data, 8-byte global time of the arrival.
constexpr uint8_t USER_PAYLOAD_HOST_RECORD_MAX = USER_PAYLOAD_MAX_DATA + 10;

constexpr uint8_t USER_PAYLOAD_STREAM_SERIAL = 1;
constexpr uint8_t USER_PAYLOAD_STREAM_UDP = 2;
// Largest stream payload of a block (8-byte time and 58 data bytes).
constexpr uint8_t USER_PAYLOAD_STREAM_MAX = USER_PAYLOAD_MAX_DATA + 8;

// Stores a block from the device at address (data cut to 58 bytes); size 0 stores
// nothing. A full ring drops its unread blocks first. Both streams get the block.
void userPayloadWriteBuffer(uint8_t address, uint8_t size, const uint8_t* data);
bool userPayloadDataReady();
// Takes the oldest block out and writes its host record at dest (at most
// USER_PAYLOAD_HOST_RECORD_MAX bytes); returns its length, 0 when the ring is empty.
uint8_t userPayloadReadBuffer(uint8_t* dest);
// When the newest block has not yet gone to this stream (dest: serial or UDP): writes
// its stream payload at dbuf (at most USER_PAYLOAD_STREAM_MAX bytes), the sender at
// *address, and returns the byte count; otherwise 0.
uint8_t getStreamUserPayload(uint8_t* dbuf, uint8_t dest, uint8_t* address);
// Empties the ring and the stream copy, as at process start (the in-process restart
// keeps them).
void userPayloadReset();
