#include "sleep/sleep_host_link.h"

// Placeholder until sleep and wake-up are built: no wake-up period ever runs.
bool sleep_host_wakeup_sending_period() { return false; }
