// What the host reads ask of the user payload buffers. The user payload module replaces
// these bodies when it lands; until then nothing is ever received.
#pragma once

#include <cstdint>

// A block received from a device waits for the host.
bool userPayloadDataReady();
// Takes the oldest received block out and writes its host record at dest (at most 128
// bytes); returns its length, 0 when nothing waits.
uint8_t userPayloadReadBuffer(uint8_t* dest);
