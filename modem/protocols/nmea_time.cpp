#include "protocols/nmea_time.h"

#include "router/time_sync.h"

namespace {

constexpr uint64_t kMsPerDay = 86400000ull;

// Days since 1970-01-01 to year, month, day: the Gregorian rule in closed form over
// 400-year eras counted from 1 March 0000, so every leap day (2100 is none) is right.
void civilFromDays(uint64_t days, StructTime& t) {
  const uint64_t z = days + 719468;  // days from 0000-03-01
  const uint64_t era = z / 146097;
  const uint64_t doe = z - era * 146097;                                 // 0..146096
  const uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
  const uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);          // 0..365, from 1 March
  const uint64_t mp = (5 * doy + 2) / 153;                               // 0 = March
  t.mday = static_cast<uint8_t>(doy - (153 * mp + 2) / 5 + 1);
  t.mon = static_cast<uint8_t>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<uint32_t>(yoe + era * 400 + (t.mon <= 2 ? 1 : 0));
}

}  // namespace

StructTime nmeaCalendar(uint64_t ms) {
  StructTime t;
  const uint64_t inDay = ms % kMsPerDay;
  t.msec = static_cast<uint16_t>(inDay % 1000);
  const uint32_t secs = static_cast<uint32_t>(inDay / 1000);
  t.sec = static_cast<uint8_t>(secs % 60);
  t.min = static_cast<uint8_t>(secs / 60 % 60);
  t.hour = static_cast<uint8_t>(secs / 3600);
  civilFromDays(ms / kMsPerDay, t);
  return t;
}

StructTime getGlobalDateTime(uint32_t localStamp) { return nmeaCalendar(getSystemTimeGlobal(localStamp)); }
