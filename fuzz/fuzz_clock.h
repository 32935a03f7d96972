// A monotonic clock that stands still for the fuzz targets of the simulators: what an
// input did is judged without time-driven state (busy periods, resends) moving meanwhile.
#pragma once

#include <ctime>

#include "platform/seams/qx_platform.h"

inline void fuzzStillClock(time_t seconds) {
  platform_set_monotonic_clock([seconds](timespec* ts) {
    ts->tv_sec = seconds;
    ts->tv_nsec = 0;
    return 0;
  });
}
