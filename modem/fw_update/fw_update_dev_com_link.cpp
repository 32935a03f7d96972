#include "fw_update/fw_update_dev_com_link.h"

// Placeholder until the firmware update relay is built: no update ever runs.
bool fw_update_dev_com_remote_update_running() { return false; }
