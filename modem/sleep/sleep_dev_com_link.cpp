#include "sleep/sleep_dev_com_link.h"

// Placeholder until sleep and wake-up is built: no wake-up ever runs.
bool sleep_dev_com_wakeup_sending_period() { return false; }
