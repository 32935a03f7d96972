// The stream log that the host reads: typed records with a millisecond time stamp.
#pragma once

#include <cstdint>

struct StreamLogItem {
  uint8_t dataType = 0;
  uint32_t timestamp = 0;  // ms
  uint8_t dataSize = 0;
  const uint8_t* dataPtr = nullptr;
};

// Record type of beacon lost / come-back events.
constexpr uint8_t STREAM_LOG_TYPE_BEACON_EVENT = '3';

bool streamLogAdd(const StreamLogItem* item);
// True while the log holds unread records.
bool streamLogDataReady();
// Fills the 128-byte host answer at buf with the next records and takes them out of the
// log; bytes after the last whole record are left as they were.
void streamLogPlaceToBuffer(uint8_t* buf);
