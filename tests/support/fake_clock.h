// A monotonic (and real-time) clock that a test moves by hand.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/seams/qx_platform.h"

// Feeds one hand-set time, in seconds, to both platform clocks through callbacks that hold this
// object's address, which is why it cannot be copied and its destructor replaces them.
class FakeClock {
 public:
  explicit FakeClock(double startSec = 1000.0) : now_(startSec) {
    platform_set_monotonic_clock([this](timespec* ts) { return fill(ts); });
    platform_set_realtime_clock([this](timespec* ts) { return fill(ts); });
  }
  ~FakeClock() {
    platform_set_monotonic_clock(nullptr);
    platform_set_realtime_clock(nullptr);
  }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  void set(double sec) { now_ = sec; }
  void advance(double sec) { now_ += sec; }
  double now() const { return now_; }

 private:
  int fill(timespec* ts) const {
    ts->tv_sec = static_cast<time_t>(now_);
    ts->tv_nsec = static_cast<long>((now_ - static_cast<double>(ts->tv_sec)) * 1e9 + 0.5);
    // Rounding to the nearest nanosecond can fill a whole second: 1.9999999999 gives 1 s and
    // 1000000000 ns, carried here to 2 s and 0 ns.
    if (ts->tv_nsec >= 1000000000L) {
      ts->tv_sec += 1;
      ts->tv_nsec -= 1000000000L;
    }
    return 0;
  }
  double now_;
};
