// What the map update asks of sleep and wake-up.
#pragma once

// True while the sleeping-devices list is being sent in a wake-up period (positions
// are then not queued for the radio).
bool sleep_map_wakeup_sending_period();
