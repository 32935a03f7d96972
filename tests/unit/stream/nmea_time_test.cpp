// The calendar of the sentences and of the clock set from the host.
#include <gtest/gtest.h>

#include "protocols/nmea_time.h"

namespace {

// Century years are leap only when divisible by 400: 2000 is, 2100 is not.
bool leap(uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Months count from 1 to 12; any other m would index outside the table.
uint8_t monthDays(uint32_t y, uint8_t m) {
  static const uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return static_cast<uint8_t>(m == 2 && leap(y) ? 29 : kDays[m - 1]);
}

}  // namespace

TEST(NmeaCalendar, KnownInstants) {
  const struct {
    uint64_t seconds;
    uint32_t year;
    uint8_t mon, mday, hour, min, sec;
  } cases[] = {
      {0, 1970, 1, 1, 0, 0, 0},
      {951782400, 2000, 2, 29, 0, 0, 0},
      {4107542400u, 2100, 3, 1, 0, 0, 0},
      {4294967295u, 2106, 2, 7, 6, 28, 15},
      {1798761599, 2026, 12, 31, 23, 59, 59},
  };
  for (const auto& c : cases) {
    // The extra 999 ms must come back as milliseconds and never round the second up. The largest
    // case, 4294967295 s, is the last a uint32_t holds, so the product needs 64 bits.
    const StructTime t = nmeaCalendar(c.seconds * 1000 + 999);
    EXPECT_EQ(t.year, c.year) << c.seconds;
    EXPECT_EQ(t.mon, c.mon) << c.seconds;
    EXPECT_EQ(t.mday, c.mday) << c.seconds;
    EXPECT_EQ(t.hour, c.hour) << c.seconds;
    EXPECT_EQ(t.min, c.min) << c.seconds;
    EXPECT_EQ(t.sec, c.sec) << c.seconds;
    EXPECT_EQ(t.msec, 999) << c.seconds;
  }
}

// Every day from 1970 to 2500 against a count of days month by month.
TEST(NmeaCalendar, EveryDayAgreesWithCountingMonthByMonth) {
  uint64_t day = 0;
  for (uint32_t y = 1970; y < 2500; y++) {
    for (uint8_t m = 1; m <= 12; m++) {
      for (uint8_t d = 1; d <= monthDays(y, m); d++, day++) {
        // Noon lies 12 hours from either midnight, so the hour is checked along with the date.
        const StructTime t = nmeaCalendar(day * 86400000ull + 43200000ull);
        // The assertion stops at the first wrong day, since one slip in the calendar would usually
        // repeat for all the days after it.
        ASSERT_TRUE(t.year == y && t.mon == m && t.mday == d && t.hour == 12)
            << "day " << day << ": " << t.year << "-" << int(t.mon) << "-" << int(t.mday) << " expected " << y << "-"
            << int(m) << "-" << int(d);
      }
    }
  }
}
