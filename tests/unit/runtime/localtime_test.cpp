#include <gtest/gtest.h>

#include "main/localtime.h"
#include "support/fake_clock.h"

namespace {

struct AddCase {
  long sec, nsec;
  uint32_t add;
  long expSec, expNsec;
};

TEST(LocalTime, AddTimeUsAddsToNanosecondField) {
  const AddCase cases[] = {
      {10, 999999950, 100, 11, 50},
      {10, 999999900, 100, 11, 0},
      {10, 0, 100, 10, 100},  // 100 counts are 100 ns, not 100 us
      {10, 999999899, 100, 10, 999999999},
      {3, 500000000, 1500000000u, 5, 0},
      // Counts near the top of the range: the sum no longer fits a 32-bit long (ARM).
      {10, 999999999, 4000000000u, 14, 999999999},
      {10, 999999999, 0xFFFFFFFFu, 15, 294967294},
  };
  for (const AddCase& c : cases) {
    timespec t{c.sec, c.nsec};
    timespec r = addTime_us(t, c.add);
    EXPECT_EQ(r.tv_sec, c.expSec) << c.nsec << "+" << c.add;
    EXPECT_EQ(r.tv_nsec, c.expNsec) << c.nsec << "+" << c.add;
  }
}

TEST(LocalTime, DeadlinesOnTheMonotonicClock) {
  FakeClock clock(500.25);
  EXPECT_DOUBLE_EQ(getCurrentTimeSec(), 500.25);
  EXPECT_DOUBLE_EQ(getCurrentTimeShiftSec(2.0), 502.25);
  EXPECT_DOUBLE_EQ(getPassedTimeSec(500.0), 0.25);
  EXPECT_FALSE(timePassed(500.25));  // strictly before now
  EXPECT_TRUE(timePassed(500.24));
}

TEST(LocalTime, WorkTimeStampFromStart) {
  FakeClock clock(100.0);
  localtime_init();
  EXPECT_DOUBLE_EQ(getProgramStartTime(), 100.0);
  EXPECT_EQ(getWorkTimeStampMs(), 0u);
  clock.advance(1.2345);
  EXPECT_EQ(getWorkTimeStampMs(), 1234u);  // truncated toward zero
  EXPECT_NEAR(getTimeFromStart(), 1.2345, 1e-9);

  localtime_init();  // a restart stamps from 0 again
  EXPECT_EQ(getWorkTimeStampMs(), 0u);
}

TEST(LocalTime, WorkTimeStampSaturatesPast32Bits) {
  FakeClock clock(10.0);
  localtime_init();
  clock.advance(49.0 * 86400.0);
  EXPECT_EQ(getWorkTimeStampMs(), 4233600000u);
  clock.advance(2.0 * 86400.0);  // past 2^32 ms
  EXPECT_EQ(getWorkTimeStampMs(), 0xFFFFFFFFu);
}

}  // namespace
