#include "sleep/sleep_map_link.h"

// Placeholder until sleep and wake-up are built: no wake-up period ever runs.
bool sleep_map_wakeup_sending_period() { return false; }
