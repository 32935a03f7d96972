#include "protocols/user_payload_stream_link.h"

// Placeholder until the user payload buffers are built: no block is waiting.
uint8_t getStreamUserPayload(uint8_t* /*dbuf*/, uint8_t /*dest*/, uint8_t* /*address*/) { return 0; }
