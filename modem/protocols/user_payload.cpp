#include "protocols/user_payload.h"

#include <cstring>

#include "main/localtime.h"
#include "protocols/user_payload_ring.h"
#include "router/time_sync.h"

namespace {

using Ring = UserPayloadRing<USER_PAYLOAD_ITEMS, USER_PAYLOAD_MAX_DATA>;
using UserPayloadItem = Ring::Item;

Ring userPayloadItems;
UserPayloadItem userPayload4Stream = {};
bool userPayload4StreamSerialReady = false;
bool userPayload4StreamUDPReady = false;

void putGlobalTime(uint8_t* p, uint32_t stamp) {
  const uint64_t t = getSystemTimeGlobal(stamp);
  for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(t >> (8 * i));
}

bool* streamReadyFlag(uint8_t dest) {
  if (dest == USER_PAYLOAD_STREAM_SERIAL) return &userPayload4StreamSerialReady;
  if (dest == USER_PAYLOAD_STREAM_UDP) return &userPayload4StreamUDPReady;
  return nullptr;
}

}  // namespace

void userPayloadWriteBuffer(uint8_t address, uint8_t size, const uint8_t* data) {
  const UserPayloadItem* item = userPayloadItems.write(address, size, data, getWorkTimeStampMs());
  if (item == nullptr) return;
  userPayload4Stream = *item;
  userPayload4StreamSerialReady = true;
  userPayload4StreamUDPReady = true;
}

bool userPayloadDataReady() { return userPayloadItems.dataReady(); }

uint8_t userPayloadReadBuffer(uint8_t* dest) {
  const UserPayloadItem* item = userPayloadItems.take();
  if (item == nullptr) return 0;
  const uint8_t n = Ring::dataLength(*item);
  dest[0] = item->buf[0];
  dest[1] = static_cast<uint8_t>(n + 8);
  std::memcpy(dest + 2, item->buf + 2, n);
  putGlobalTime(dest + 2 + n, Ring::stampOf(*item));
  return static_cast<uint8_t>(n + 10);
}

uint8_t getStreamUserPayload(uint8_t* dbuf, uint8_t dest, uint8_t* address) {
  bool* ready = streamReadyFlag(dest);
  if (ready == nullptr || !*ready) return 0;
  *ready = false;
  const uint8_t n = Ring::dataLength(userPayload4Stream);
  putGlobalTime(dbuf, Ring::stampOf(userPayload4Stream));
  std::memcpy(dbuf + 8, userPayload4Stream.buf + 2, n);
  *address = userPayload4Stream.buf[0];
  return static_cast<uint8_t>(n + 8);
}

void userPayloadReset() {
  userPayloadItems.clear();
  userPayload4Stream = {};
  userPayload4StreamSerialReady = false;
  userPayload4StreamUDPReady = false;
}
