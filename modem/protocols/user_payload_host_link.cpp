#include "protocols/user_payload_host_link.h"

bool userPayloadDataReady() { return false; }
uint8_t userPayloadReadBuffer(uint8_t*) { return 0; }
