#include "router/ulto_stream_link.h"

// Placeholders until the ulto network is built: never active, nothing is shared.
bool ulto_stream_time_reset_active() { return false; }
void ulto_stream_add_position(uint8_t /*address*/, uint64_t /*globalStamp*/, int32_t /*x*/, int32_t /*y*/,
                              int32_t /*z*/, uint8_t /*flags*/) {}
