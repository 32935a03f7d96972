#include "protocols/host_link.h"

void host_process_request(const uint8_t*, uint16_t, uint8_t) {}
