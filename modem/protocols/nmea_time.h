// Calendar time of the NMEA sentences and of the clock set from the host: seconds or
// milliseconds since 1970 broken into date and time (Gregorian calendar, UTC).
#pragma once

#include <cstdint>

struct StructTime {
  uint8_t sec = 0;
  uint8_t min = 0;
  uint8_t hour = 0;
  uint8_t mday = 1;  // 1-31
  uint8_t mon = 1;   // 1-12
  uint32_t year = 1970;
  uint16_t msec = 0;
};

// Milliseconds since 1970 as date and time.
StructTime nmeaCalendar(uint64_t ms);
// The global time of a local work-time stamp as date and time.
StructTime getGlobalDateTime(uint32_t localStamp);
