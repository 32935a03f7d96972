#include "router/ulto_mb_link.h"

void ulto_mb_time_reset_process(const uint8_t*) {}
void ulto_mb_multi_modem_reply(const uint8_t*, uint8_t) {}
