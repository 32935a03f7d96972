#include "fw_update/fw_remote_update.h"

#include "main/localtime.h"

namespace {

double fw_remote_updating_timeout_sec = 0.0;

}  // namespace

bool fw_remote_update_executing() { return getCurrentTimeSec() < fw_remote_updating_timeout_sec; }

void fw_remote_update_state_set() { fw_remote_updating_timeout_sec = getCurrentTimeSec() + FW_REMOTE_UPDATE_HOLD_SEC; }

void fw_remote_update_reset() { fw_remote_updating_timeout_sec = 0.0; }
