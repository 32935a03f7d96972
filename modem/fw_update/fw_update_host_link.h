// What the host reads ask of the multi-device firmware update. The update module
// replaces this body when it lands; until then no update has run.
#pragma once

#include <cstdint>

constexpr uint8_t FW_UPDATE_MULTI_STATUS_SIZE = 128;

// The status record of the multi-device update into buf (FW_UPDATE_MULTI_STATUS_SIZE
// bytes, zeroed by the caller).
void fw_update_multi_get_status(uint8_t* buf);
// The host's command to the multi-device update (command byte, then size data bytes).
// Placeholder until the multi-device update lands: every command is taken and ignored.
void fw_update_multi_cmd(uint8_t command, const uint8_t* data, uint8_t size);
