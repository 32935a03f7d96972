// The stream log that the host reads: typed records with a millisecond time stamp, kept
// in a 2048-byte ring until the host takes them out (read request 0x4120). Main thread
// only: writers and the host read all run in the main loop.
#pragma once

#include <cstdint>

struct StreamLogItem {
  uint8_t dataType = 0;
  uint32_t timestamp = 0;  // ms
  uint8_t dataSize = 0;
  const uint8_t* dataPtr = nullptr;
};

// Record types (the type byte is also the character the host shows).
enum : uint8_t {
  STREAM_LOG_TYPE_FRAME = 0x29,         // ')' a binary stream frame sent on the serial line
  STREAM_LOG_TYPE_NMEA = 0x2A,          // '*' an NMEA sentence and the streamed mobile
  STREAM_LOG_TYPE_DEBUG = 0x2D,         // '-' the stream debug record
  STREAM_LOG_TYPE_NET_STATUS = 0x2E,    // '.' network status
  STREAM_LOG_TYPE_TIMINGS_IA = 0x2F,    // '/' timing diagnostics, inverse system
  STREAM_LOG_TYPE_TIMINGS_NIA = 0x30,   // '0' timing diagnostics, non-inverse system
  STREAM_LOG_TYPE_BEACON_EVENT = 0x33,  // '3' a stationary beacon lost or back
  STREAM_LOG_TYPE_WIFI_SCAN = 0x34,     // '4' a completed WiFi scan
};

constexpr uint16_t STREAM_LOG_SIZE = 2048;
// A stored record is its data and 7 bytes: size, type, 4-byte time stamp, checksum.
constexpr uint8_t STREAM_LOG_RECORD_OVERHEAD = 7;
// The record area of one host answer, and so the largest record that can be read out.
constexpr uint8_t STREAM_LOG_READ_AREA = 120;
constexpr uint8_t STREAM_LOG_RECORD_MAX = STREAM_LOG_READ_AREA - STREAM_LOG_RECORD_OVERHEAD;  // 113
// The host answer: time stamp, end flag, two zero bytes, record count, records.
constexpr uint8_t STREAM_LOG_ANSWER_SIZE = 128;
constexpr uint8_t STREAM_LOG_ANSWER_HEADER = 8;

// Appends one record. False, with nothing stored, for a null item, null data with a
// non-zero size, or more than STREAM_LOG_RECORD_MAX data bytes (it could never be read
// out). A record that runs into unread data empties the whole log, itself included,
// and still returns true: the host sees the gap in the time stamps.
bool streamLogAdd(const StreamLogItem* item);
// True while the log holds unread records.
bool streamLogDataReady();
// Fills the STREAM_LOG_ANSWER_SIZE-byte host answer at buf and takes the records it
// carries out of the log. Bytes after the last whole record are left as they were.
void streamLogPlaceToBuffer(uint8_t* buf);
// Empties the log, as at process start. The in-process restart does not call it: the
// log survives a restart.
void streamLogReset();
