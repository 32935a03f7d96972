#include "protocols/mb_master_link.h"

#include <cstring>

#include "protocols/mb_master.h"
#include "router/router_schedule_ia.h"

bool mb_master_send_write_global_zones_cmd_buf(uint8_t destination, const uint8_t* bytes, uint8_t size) {
  MbMasterFrame& f = mb_master_buffer();
  if (!mb_master_build_zones(&f, destination, bytes, size)) return false;
  const bool sent = mb_master_start_sending();
  if (sent && destination == 0) planInvNimbetsZoneSetingsReplies();
  return sent;
}

bool mb_master_send_cycle_request(uint8_t destination, const uint8_t* bytes, uint8_t size, uint32_t /*timeoutMs*/) {
  // The transmit command takes the time-out the exchange of this function code gets,
  // the same value the cycle helpers computed.
  if (size == 0 || size >= MB_FRAME_SIZE) return false;
  MbMasterFrame& f = mb_master_buffer();
  f = MbMasterFrame();
  f.bytes[0] = destination;
  std::memcpy(f.bytes + 1, bytes, size);
  f.length = size;
  f.addressing = destination == 0 ? 1 : 0;
  mb_master_processing_request_set(MB_PROCESSING_NOT_REGISTER);
  return mb_master_start_sending();
}
