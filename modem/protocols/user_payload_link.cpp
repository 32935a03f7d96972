#include "protocols/user_payload_link.h"

void user_payload_mb_send_to_beacons() {}

// Placeholder until the user payload buffers are built: dropped.
void userPayloadWriteBuffer(uint8_t /*sender*/, uint8_t /*size*/, const uint8_t* /*bytes*/) {}
