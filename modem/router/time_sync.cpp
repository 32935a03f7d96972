#include "router/time_sync.h"

#include "main/localtime.h"

namespace {
TimestampSync timestampSync;
}

void time_sync_init() { timestampSync = TimestampSync(); }

void time_sync_update(uint64_t unixTime_ms) {
  timestampSync.unixTime_ms = unixTime_ms;
  timestampSync.timestamp_ms = getWorkTimeStampMs();
}

TimestampSyncExt get_time_sync_ext() {
  TimestampSyncExt ext;
  ext.unixTime_ms = timestampSync.unixTime_ms;
  ext.timestamp_ms = timestampSync.timestamp_ms;
  ext.cur_timestamp_ms = getWorkTimeStampMs();
  return ext;
}

// Work-time stamps saturate and never wrap, so the unsigned 64-bit sum is exact.
uint64_t getSystemTimeGlobal(uint32_t localStamp_ms) {
  return timestampSync.unixTime_ms + localStamp_ms - timestampSync.timestamp_ms;
}
