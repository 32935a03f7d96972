// The remote update's hold on the radio: while a firmware image goes to devices (one
// device block by block, or a fleet by broadcast), the radio stays with the update for
// 3 s after each packet, status request or relayed block. Most device requests are then
// dropped, and time resets and the one-second device check pause.
#pragma once

constexpr double FW_REMOTE_UPDATE_HOLD_SEC = 3.0;

// True while now is before the end of the busy window.
bool fw_remote_update_executing();
// A firmware packet, status request or relayed block went out: the window runs 3 s from now.
void fw_remote_update_state_set();
// Process start and tests: no window.
void fw_remote_update_reset();
