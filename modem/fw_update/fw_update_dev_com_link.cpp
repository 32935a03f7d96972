#include "fw_update/fw_update_dev_com_link.h"

// Placeholder until the firmware update relay is built: no update ever runs.
bool fw_update_dev_com_remote_update_running() { return false; }

// Placeholder until the firmware update relay is built: statuses are dropped.
void fw_update_process_status(uint8_t /*address*/, uint32_t /*blockMask*/) {}

// Placeholder until the firmware update relay is built: no busy window is kept.
void fw_remote_update_state_set() {}
