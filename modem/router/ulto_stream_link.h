// What the stream output hands to the ulto (multi-modem) network.
#pragma once

#include <cstdint>

// An ulto time reset is active: positions are shared with the other modems.
bool ulto_stream_time_reset_active();
// Hands one position to the ulto network (flags as in the position frame).
void ulto_stream_add_position(uint8_t address, uint64_t globalStamp, int32_t x, int32_t y, int32_t z,
                              uint8_t flags);
