#include "router/router_mb_link.h"

void router_mb_note_answer_rssi(uint8_t, uint8_t) {}
uint8_t router_mb_exchange_timed_out(uint8_t) { return 0; }

uint8_t router_mb_exchange_result(uint8_t, uint8_t) { return 0; }
uint8_t router_mb_device_answer_done(uint8_t, uint8_t, const uint8_t*, uint16_t) { return 0; }

void router_mb_anybody_home_answer(const uint8_t*, uint8_t*) {}
