#include "protocols/stream_log.h"

#include "main/localtime.h"
#include "utils/le_bytes.h"

namespace {

uint8_t stream_log_buffer[STREAM_LOG_SIZE];
uint16_t stream_log_pos = 0;
uint16_t stream_log_readout_pos = 0;
bool bufferOverflow = false;

uint16_t nextPos(uint16_t pos) { return static_cast<uint16_t>((pos + 1u) % STREAM_LOG_SIZE); }

// Once a record has met unread data, the unread bytes it overwrites are gone: the read
// position follows the write position until the record ends and the log is emptied.
uint8_t placeByteToLog(uint8_t b) {
  stream_log_buffer[stream_log_pos] = b;
  stream_log_pos = nextPos(stream_log_pos);
  if (bufferOverflow) {
    stream_log_readout_pos = stream_log_pos;
  } else if (stream_log_pos == stream_log_readout_pos) {
    bufferOverflow = true;
  }
  return b;
}

uint8_t placeV32ToLog(uint32_t v) {
  uint8_t sum = 0;
  for (int shift = 0; shift < 32; shift += 8) sum = static_cast<uint8_t>(sum + placeByteToLog(static_cast<uint8_t>(v >> shift)));
  return sum;
}

uint8_t logByteAt(uint16_t pos) { return stream_log_buffer[pos % STREAM_LOG_SIZE]; }

}  // namespace

bool streamLogAdd(const StreamLogItem* item) {
  if (item == nullptr || item->dataSize > STREAM_LOG_RECORD_MAX) return false;
  if (item->dataSize > 0 && item->dataPtr == nullptr) return false;
  uint8_t sum = placeByteToLog(item->dataSize);
  sum = static_cast<uint8_t>(sum + placeByteToLog(item->dataType));
  sum = static_cast<uint8_t>(sum + placeV32ToLog(item->timestamp));
  for (uint8_t i = 0; i < item->dataSize; i++) sum = static_cast<uint8_t>(sum + placeByteToLog(item->dataPtr[i]));
  placeByteToLog(sum);
  if (bufferOverflow) streamLogReset();
  return true;
}

bool streamLogDataReady() { return stream_log_pos != stream_log_readout_pos; }

void streamLogPlaceToBuffer(uint8_t* buf) {
  le_put32(buf, getWorkTimeStampMs());
  buf[4] = 0;
  uint16_t taken = 0;
  uint8_t records = 0;
  while (taken < STREAM_LOG_READ_AREA) {
    if (!streamLogDataReady()) {
      buf[4] = 1;
      break;
    }
    const uint16_t length = static_cast<uint16_t>(logByteAt(stream_log_readout_pos) + STREAM_LOG_RECORD_OVERHEAD);
    // A record that does not fit the rest of the area stays whole for the next read.
    if (taken + length > STREAM_LOG_READ_AREA) break;
    for (uint16_t i = 0; i < length; i++) {
      buf[STREAM_LOG_ANSWER_HEADER + taken + i] = logByteAt(stream_log_readout_pos);
      stream_log_readout_pos = nextPos(stream_log_readout_pos);
    }
    taken = static_cast<uint16_t>(taken + length);
    records++;
  }
  buf[5] = 0;
  buf[6] = 0;
  buf[7] = records;
}

void streamLogReset() {
  stream_log_pos = 0;
  stream_log_readout_pos = 0;
  bufferOverflow = false;
}
