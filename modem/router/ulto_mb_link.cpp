#include "router/ulto_mb_link.h"

void ulto_mb_time_reset_process(const uint8_t*) {}
void ulto_mb_multi_modem_reply(const uint8_t*, uint8_t) {}

// Placeholders until the ulto network is built: no multi-modem time reset is active.
bool ulto_time_reset_active() { return false; }
uint32_t ulto_time_reset_interval_us() { return 0; }
