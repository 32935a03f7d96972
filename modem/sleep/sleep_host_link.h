// What the host request protocol asks of sleep and wake-up.
#pragma once

// True while a wake-up sending period runs: requests to devices are then refused.
bool sleep_host_wakeup_sending_period();
