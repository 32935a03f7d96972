// What the device request layer and the device answers ask of the firmware update relay.
#pragma once

#include <cstdint>

// True while a remote software update runs: most device requests are then dropped.
bool fw_update_dev_com_remote_update_running();

// A device's firmware update status: the mask of the blocks it holds.
// Placeholder until the relay takes statuses: ignored.
void fw_update_process_status(uint8_t address, uint32_t blockMask);

// A firmware packet or status request went out: the radio stays with the update for
// 3 s from now. Placeholder until the relay is built: nothing is kept.
void fw_remote_update_state_set();
