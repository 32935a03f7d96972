// Time synchronisation with the host: the host's Unix time and the local millisecond
// stamp at which it arrived turn any later local stamp into a global time.
#pragma once

#include <cstdint>

struct TimestampSync {
  uint64_t unixTime_ms = 0;
  uint32_t timestamp_ms = 0;
};

struct TimestampSyncExt {
  uint64_t unixTime_ms = 0;
  uint32_t timestamp_ms = 0;
  uint32_t cur_timestamp_ms = 0;
};

void time_sync_init();
void time_sync_update(uint64_t unixTime_ms);
TimestampSyncExt get_time_sync_ext();
// Before any synchronisation this is the local stamp itself.
uint64_t getSystemTimeGlobal(uint32_t localStamp_ms);
