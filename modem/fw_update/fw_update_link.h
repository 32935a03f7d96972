// What the router and the motherboard link ask of the firmware update relay. The relay
// replaces these bodies when it lands; until then no update ever runs.
#pragma once

// A remote software update holds the radio (3 s after each packet).
bool fw_update_remote_running();
// The relayed block ends on a flash page border (longer exchange time-out).
bool fw_update_flash_page_border();
