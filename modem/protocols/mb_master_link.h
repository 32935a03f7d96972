// What the zone sender needs from the device radio protocol's request senders. The
// protocol's own module replaces this body when it lands.
#pragma once

#include <cstdint>

// Zone write (function 97) with the given zone packet to destination (0 = broadcast).
// True when the frame was handed to the radio, false when it was refused and nothing
// was sent. Placeholder: refuses, so no zone packet goes on air yet.
bool mb_master_send_write_global_zones_cmd_buf(uint8_t destination, const uint8_t* bytes, uint8_t size);
