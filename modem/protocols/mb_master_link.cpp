#include "protocols/mb_master_link.h"

// Placeholder until the device radio requests are built: nothing is sent.
bool mb_master_send_write_global_zones_cmd_buf(uint8_t /*destination*/, const uint8_t* /*bytes*/, uint8_t /*size*/) {
  return false;
}

// Placeholder until the device radio requests are built: nothing is sent.
bool mb_master_send_cycle_request(uint8_t /*destination*/, const uint8_t* /*bytes*/, uint8_t /*size*/,
                                  uint32_t /*timeoutMs*/) {
  return false;
}
