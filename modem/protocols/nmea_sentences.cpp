/*
 * Writes a device's position, speed, course and heading as NMEA text straight into the caller's
 * buffer. Each builder passes build() a body that adds its fields; build() puts the talker before
 * them and finish() the checksum and line end after them. The time fields come from one shared
 * sentenceTime, so getCurRealTime() or nmea_set_sentence_time() has to run before a set is built,
 * or the sentences repeat the earlier time. No terminating zero is written: the returned length
 * alone marks the end.
 */
#include "protocols/nmea_sentences.h"

#include <cstdlib>

#include "Device/mobile_device.h"
#include "protocols/nmea_geo.h"
#include "protocols/stream_frames.h"
#include "router/router.h"
#include "soft_functions/cflash.h"
#include "utils/gen_utils.h"

namespace {

constexpr int64_t kUnitsPerDegree = 10000000;
constexpr int64_t kMicroMinutesPerUnit = 6;  // 1e-7 degree = 6e-6 minute

StructTime sentenceTime;

// One sentence being written; offsets stay below NMEA_SENTENCE_MAX by construction
// (the widest field of each kind is bounded, ftoaBuffer writes at most 50 characters).
struct Sentence {
  char* buf;
  uint8_t n = 0;

  void put(char c) { buf[n++] = c; }
  void text(const char* s) {
    while (*s) put(*s++);
  }
  // value modulo 10^count, with leading zeros.
  void digits(uint64_t value, uint8_t count) {
    // Fills from the last place backwards, and n moves on only afterwards. digits(7, 3) gives
    // "007"; a year of 2025 with two digits gives "25".
    for (uint8_t i = count; i > 0; i--) {
      buf[n + i - 1] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    n = static_cast<uint8_t>(n + count);
  }
  void field(const char* s) {
    put(',');
    text(s);
  }
  void decimal(float v, uint8_t decimals) {
    put(',');
    // The result replaces n, so it is the offset after the number, not a character count.
    n = ftoaBuffer(buf, n, v, decimals);
  }
  // A number and the field naming its unit or reference.
  void measure(float v, uint8_t decimals, const char* unit) {
    decimal(v, decimals);
    field(unit);
  }
  void time(const StructTime& t) {
    put(',');
    digits(t.hour, 2);
    digits(t.min, 2);
    digits(t.sec, 2);
    put('.');
    digits(t.msec, 3);
  }
  // ",ddmmyy" with no separator, or ",dd,mm,yyyy" with ','.
  void date(const StructTime& t, char separator, uint8_t yearDigits) {
    put(',');
    digits(t.mday, 2);
    if (separator) put(separator);
    digits(t.mon, 2);
    if (separator) put(separator);
    digits(t.year, yearDigits);
  }
  // [d]ddmm.mmmmmm of the absolute value, then the hemisphere letter.
  void angle(int32_t units, uint8_t degreeDigits, char positive, char negative) {
    // Widened to 64 bits first, because the absolute value of the lowest int32_t does not fit in
    // 32. Six decimals hold the position exactly: 557512345 units are 55 degrees with 7512345 left
    // over, times 6 is 45074070 micro-minutes, written as 5545.074070.
    const int64_t a = std::llabs(static_cast<int64_t>(units));
    put(',');
    digits(static_cast<uint64_t>(a / kUnitsPerDegree), degreeDigits);
    const uint64_t microMinutes = static_cast<uint64_t>(a % kUnitsPerDegree * kMicroMinutesPerUnit);
    digits(microMinutes / 1000000, 2);
    put('.');
    digits(microMinutes % 1000000, 6);
    put(',');
    put(units >= 0 ? positive : negative);
  }
  uint8_t finish() {
    // Summed before the '*' goes in; the leading '$' is still in buf and nmeaChecksum() skips it.
    const uint8_t sum = nmeaChecksum(reinterpret_cast<const uint8_t*>(buf), n);
    put('*');
    put(hexDigitToChar(sum >> 4));
    put(hexDigitToChar(sum));
    text("\r\n");
    return n;
  }
};

// The talker, the fields the body writes and the tail; nothing without a device.
template <typename Body>
uint8_t build(uint8_t* buf, const Device* d, const char* talker, Body body) {
  // Covers ZDA too, whose body never looks at the device.
  if (!d) return 0;
  Sentence s{reinterpret_cast<char*>(buf)};
  s.text(talker);
  body(s);
  return s.finish();
}

bool ready(const Device* d) { return d->getMapPosState() != notReady; }

void modeIndicator(Sentence& s, const Device* d) { s.field(ready(d) ? "A" : "N"); }

void position(Sentence& s, const Device* d) {
  s.angle(GPSlatitude_x100ndeg(d), 2, 'N', 'S');
  s.angle(GPSlongitude_x100ndeg(d), 3, 'E', 'W');
}

float course(const Device* d) {
  // A device of another type gets course 0.0, not an empty field.
  const MobileDevice* m = dynamic_cast<const MobileDevice*>(d);
  return m ? m->getSelfCourseAngle() : 0.0f;
}

}  // namespace

uint8_t nmeaChecksum(const uint8_t* sentence, uint8_t length) {
  uint8_t sum = 0;
  // Stops at '*', so a finished sentence gives the same sum as the unfinished one in finish().
  // Length 0 gives 0.
  for (uint8_t i = (length && sentence[0] == '$') ? 1 : 0; i < length && sentence[i] != '*'; i++) sum ^= sentence[i];
  return sum;
}

void getCurRealTime() { sentenceTime = getGlobalDateTime(getUltrasoundTxTimestamp()); }
void nmea_set_sentence_time(const StructTime& t) { sentenceTime = t; }
const StructTime& nmea_sentence_time() { return sentenceTime; }

uint8_t NMEAprepareFrameGPRMC(uint8_t* buf, const Device* d) {
  return build(buf, d, "$GPRMC", [d](Sentence& s) {
    s.time(sentenceTime);
    s.field(ready(d) ? "A" : "V");
    position(s, d);
    s.decimal(nmeaKnots(nmeaSpeed_mms(d)), 3);
    s.decimal(course(d), 1);
    s.date(sentenceTime, 0, 2);
    s.field("");
    modeIndicator(s, d);
  });
}

uint8_t NMEAprepareFrameGPGGA(uint8_t* buf, const Device* d) {
  return build(buf, d, "$GPGGA", [d](Sentence& s) {
    s.time(sentenceTime);
    position(s, d);
    s.field(ready(d) ? "1" : "0");
    s.field("08");
    s.field("1.2");
    s.measure(static_cast<float>(GPS_get_z_mm(d)) / 1000.0f, router.isHighResolutionMode() ? 3 : 2, "M");
    s.measure(0.0f, 1, "M");  // geoid separation
    s.field("");
    // The comma is written in both cases, so the field count stays the same and the last field is
    // just empty when the setting is off.
    s.put(',');
    if (nimbetAddressInNMEA()) s.digits(d->address, 3);
  });
}

uint8_t NMEAprepareFrameGPVTG(uint8_t* buf, const Device* d) {
  return build(buf, d, "$GPVTG", [d](Sentence& s) {
    const float c = course(d);
    const float speed = nmeaSpeed_mms(d);
    s.measure(c, 1, "T");
    s.measure(c, 3, "M");
    s.measure(nmeaKnots(speed), 3, "N");
    s.measure(nmeaKmh(speed), 3, "K");
    modeIndicator(s, d);
  });
}

uint8_t NMEAprepareFrameGPZDA(uint8_t* buf, const Device* d) {
  return build(buf, d, "$GPZDA", [](Sentence& s) {
    s.time(sentenceTime);
    s.date(sentenceTime, ',', 4);
    s.text(",00,00");  // time zone
  });
}

uint8_t NMEAprepareFrameGPHDT(uint8_t* buf, const Device* d) {
  return build(buf, d, "$GPHDT", [d](Sentence& s) {
    s.measure(GPS_GetHeadingAngle(d), 1, "T");
  });
}
