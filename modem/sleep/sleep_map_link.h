// What the map and its file ask of sleep and wake-up.
#pragma once

#include <cstdint>

// True while the sleeping-devices list is being sent in a wake-up period (positions
// are then not queued for the radio).
bool sleep_map_wakeup_sending_period();
// Starts waking the known devices (wakeTime in units of 1.25 s); with activeOnly only
// those visible whose versions are not read yet. Prints "WAKE DEVICE: n" for each.
void wakeup_group_devices_existing(uint8_t wakeTime, uint8_t repeats, bool activeOnly);
// Holds the next wake-up period back for seconds.
void wakeup_delay_sec(uint8_t seconds);
