#include "protocols/stream_log.h"

// Placeholder until the stream log ring is built: records are accepted and dropped.
bool streamLogAdd(const StreamLogItem* item) { return item != nullptr; }
