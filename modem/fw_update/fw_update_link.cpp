#include "fw_update/fw_update_link.h"

// Placeholders until the firmware update relay is built: no update runs.
bool fw_update_remote_running() { return false; }
bool fw_update_flash_page_border() { return false; }
