// Reading the modem's NMEA sentences back in tests: the fields, the checksum, the
// latitude and longitude fields as degrees, the time and date fields as Unix time, and
// a position's offset from a true place through the same fixed scale the modem converts
// with (1e-7 degree per 0.09013373 mm north, longitude over the cosine of the origin's
// whole degrees), here in double precision.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qxtest {

// "$GPRMC,a,b*CS": "$GPRMC", "a", "b" and the checksum digits.
inline std::vector<std::string> nmeaFields(const std::string& sentence) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at; (at = sentence.find_first_of(",*", from)) != std::string::npos; from = at + 1)
    out.push_back(sentence.substr(from, at - from));
  if (from < sentence.size()) out.push_back(sentence.substr(from, sentence.find_first_of("\r\n", from) - from));
  return out;
}

// "$...*HH\r\n" with HH the XOR of the bytes between '$' and '*'.
inline bool nmeaChecksumHolds(const std::string& sentence) {
  const size_t star = sentence.find('*');
  if (sentence.empty() || sentence[0] != '$' || star == std::string::npos || sentence.size() != star + 5 ||
      sentence.compare(star + 3, 2, "\r\n") != 0)
    return false;
  unsigned sum = 0;
  for (size_t i = 1; i < star; i++) sum ^= static_cast<unsigned char>(sentence[i]);
  char want[3];
  std::snprintf(want, sizeof want, "%02X", sum);
  return sentence.compare(star + 1, 2, want) == 0;
}

// A field "ddmm.mmmmmm" or "dddmm.mmmmmm" with its hemisphere as signed degrees.
inline double nmeaDegrees(const std::string& field, const std::string& hemisphere) {
  const size_t dot = field.find('.');
  const double degrees = std::stod(field.substr(0, dot - 2));
  const double minutes = std::stod(field.substr(dot - 2));
  const double v = degrees + minutes / 60.0;
  return hemisphere == "S" || hemisphere == "W" ? -v : v;
}

// The time field "hhmmss.sss" and the date field "ddmmyy" (20yy) as Unix milliseconds.
inline uint64_t nmeaUnixMs(const std::string& time, const std::string& date) {
  const int day = std::stoi(date.substr(0, 2)), month = std::stoi(date.substr(2, 2));
  const int year = 2000 + std::stoi(date.substr(4, 2));
  // Days since 1970 of the civil date (proleptic Gregorian).
  const int y = year - (month <= 2), era = y / 400, yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t days = static_cast<int64_t>(era) * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  const double secs = std::stoi(time.substr(0, 2)) * 3600.0 + std::stoi(time.substr(2, 2)) * 60.0 + std::stod(time.substr(4));
  return static_cast<uint64_t>(days) * 86400000u + static_cast<uint64_t>(std::llround(secs * 1000.0));
}

struct GeoOrigin {
  int32_t latitude_x100ndeg = 0;  // 1e-7 degree
  int32_t longitude_x100ndeg = 0;
};

// The local offset in mm of a latitude and longitude from the true place (x east, y north).
inline double nmeaOffsetFromTruthMm(const GeoOrigin& o, double lat, double lon, double x, double y) {
  constexpr double kPi = 3.14159265358979323846;
  const double cosine = std::cos((o.latitude_x100ndeg / 10000000) * kPi / 180.0);
  const double north = ((lat - o.latitude_x100ndeg / 1e7) * 1e7) / 0.09013373 - y;
  const double east = ((lon - o.longitude_x100ndeg / 1e7) * 1e7) * cosine / 0.0898315 - x;
  return std::hypot(north, east);
}

}  // namespace qxtest
