#include "protocols/mb_master_link.h"

// Placeholder until the device radio requests are built: nothing is sent.
bool mb_master_send_write_global_zones_cmd_buf(uint8_t /*destination*/, const uint8_t* /*bytes*/, uint8_t /*size*/) {
  return false;
}

bool mb_master_send_user_payload_2b(uint8_t /*address*/, const uint8_t* /*data*/, uint8_t /*n*/) { return false; }
