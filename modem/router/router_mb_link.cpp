#include "router/router_mb_link.h"

#include "protocols/mb_slave.h"

void router_mb_note_answer_rssi(uint8_t, uint8_t) {}
uint8_t router_mb_exchange_timed_out(uint8_t) { return 0; }

uint8_t router_mb_exchange_result(uint8_t, uint8_t) { return 0; }
// The acknowledgement kind follows the road of the host request the answer completes,
// and that answer ends the request's lock. Still to come with the device answers: the
// relay to the UDP API and the removal of a device marked for it.
uint8_t router_mb_device_answer_done(uint8_t, uint8_t result, const uint8_t*, uint16_t) {
  if (result != 1) return 0;
  const ModbusRequestSrc src = modbus_get_external_request_source();
  modbus_clear_external_request();
  if (src == MBRQ_UDP) return 2;
  return src == MBRQ_RS485 ? 3 : 0;
}

void router_mb_anybody_home_answer(const uint8_t*, uint8_t*) {}
