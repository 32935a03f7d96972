#include "fw_update/fw_update_host_link.h"

void fw_update_multi_get_status(uint8_t*) {}

void fw_update_multi_cmd(uint8_t, const uint8_t*, uint8_t) {}
