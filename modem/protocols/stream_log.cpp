#include "protocols/stream_log.h"

// Placeholder until the stream log ring is built: records are accepted and dropped.
bool streamLogAdd(const StreamLogItem* item) { return item != nullptr; }
// Placeholders until the stream log ring is built: the log is always empty.
bool streamLogDataReady() { return false; }
void streamLogPlaceToBuffer(uint8_t*) {}
