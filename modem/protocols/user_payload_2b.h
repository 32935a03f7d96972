// User payload to devices: blocks from host writes wait in a ring of 12 and go out by
// radio (function 116) after a time reset, a few per cycle, 2.5 ms apart. Main thread
// only.
#pragma once

#include <cstdint>

constexpr uint8_t USER_PAYLOAD_2B_ITEMS = 12;
constexpr uint8_t USER_PAYLOAD_2B_MAX_DATA = 48;
// Taken bytes: address, n + 4, data, 4-byte stamp.
constexpr uint8_t USER_PAYLOAD_2B_TAKEN_MAX = USER_PAYLOAD_2B_MAX_DATA + 6;
// Pause after each block sent, so the device radio has the air to itself.
constexpr uint32_t USER_PAYLOAD_2B_PAUSE_US = 2500;

// Queues a block for the device at address (data cut to 48 bytes); size 0 queues
// nothing. A full ring drops its unread blocks first.
void userPayload2BWriteBuffer(uint8_t address, uint8_t size, const uint8_t* data);
bool userPayload2BDataReady();
// Takes the oldest block out, copies its bytes after the size byte (address, n + 4,
// data, stamp; at most USER_PAYLOAD_2B_TAKEN_MAX) to dest and returns their count; 0
// when the ring is empty.
uint8_t userPayload2BReadBuffer(uint8_t* dest);
// A time reset has completed: queued blocks may go out.
void setUserPayload2BeaconNeeded(bool v);
// After a time reset, sends up to userPayloadPacketsToDeviceNum queued blocks, oldest
// first, pausing 2.5 ms after each. Called by the radio request sender once the free
// slot has ended, in a pass that sent no device request.
void sendUserPayload2BIfNeeded();
// Where sendUserPayload2BIfNeeded hands each block (mb_master_send_user_payload_2b
// unless a test watches the sends; null restores it).
using UserPayload2BSender = bool (*)(uint8_t address, const uint8_t* data, uint8_t n);
void userPayload2BSetSender(UserPayload2BSender sender);
// Empties the ring and the send mark, as at process start (the in-process restart
// keeps them).
void userPayload2BReset();
