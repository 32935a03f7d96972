#include "main/localtime.h"

#include "platform/seams/qx_platform.h"

namespace {
double programStartTime = 0.0;
constexpr long NSEC_PER_SEC = 1000000000L;
}  // namespace

double getCurrentTimeSec() {
  timespec ts{};
  platform_clock_monotonic(&ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double getCurrentTimeShiftSec(double shift) { return getCurrentTimeSec() + shift; }

double getPassedTimeSec(double fromTime) { return getCurrentTimeSec() - fromTime; }

bool timePassed(double timev) { return timev < getCurrentTimeSec(); }

// Summed in 64 bits: on 32-bit ARM a long holds the nanosecond field but not the sum.
timespec addTime_us(timespec t, uint32_t usec) {
  int64_t nsec = static_cast<int64_t>(t.tv_nsec) + usec;
  t.tv_sec += static_cast<time_t>(nsec / NSEC_PER_SEC);
  t.tv_nsec = static_cast<long>(nsec % NSEC_PER_SEC);
  return t;
}

void localtime_init() { programStartTime = getCurrentTimeSec(); }

double getTimeFromStart() { return getCurrentTimeSec() - programStartTime; }

uint32_t getWorkTimeStampMs() {
  double ms = getTimeFromStart() * 1000.0;
  if (!(ms > 0.0)) return 0;
  if (ms >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(ms);
}

double getProgramStartTime() { return programStartTime; }
