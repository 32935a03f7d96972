// What the device request layer asks of the firmware update relay.
#pragma once

// True while a remote software update runs: most device requests are then dropped.
bool fw_update_dev_com_remote_update_running();
