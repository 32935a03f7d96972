// Setting the computer's clock from the host's time (seconds since 1970, UTC).
#pragma once

#include <cstdint>

// Stops the network time service and sets the clock through the platform seam; prints
// the date set, or the failure. True when the clock was set.
bool GPSSetRealtime(uint32_t seconds);
bool GPSsyncTime(uint32_t seconds);
