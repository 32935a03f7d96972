// What the host reads ask of the multi-device firmware update. The update module
// replaces this body when it lands; until then no update has run.
#pragma once

#include <cstdint>

constexpr uint8_t FW_UPDATE_MULTI_STATUS_SIZE = 128;

// The status record of the multi-device update into buf (FW_UPDATE_MULTI_STATUS_SIZE
// bytes, zeroed by the caller).
void fw_update_multi_get_status(uint8_t* buf);
