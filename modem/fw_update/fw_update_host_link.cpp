#include "fw_update/fw_update_host_link.h"

void fw_update_multi_get_status(uint8_t*) {}
