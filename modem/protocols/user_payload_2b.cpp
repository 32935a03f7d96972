#include "protocols/user_payload_2b.h"

#include <cstring>

#include "main/localtime.h"
#include "platform/seams/qx_platform.h"
#include "protocols/mb_master.h"
#include "protocols/user_payload_ring.h"
#include "soft_functions/cflash.h"

namespace {

using Ring = UserPayloadRing<USER_PAYLOAD_2B_ITEMS, USER_PAYLOAD_2B_MAX_DATA>;

Ring userPayload2BItems;
bool userPayload2BeaconNeeded = false;
UserPayload2BSender sendBlock = mb_master_send_user_payload_2b;

}  // namespace

void userPayload2BWriteBuffer(uint8_t address, uint8_t size, const uint8_t* data) {
  userPayload2BItems.write(address, size, data, getWorkTimeStampMs());
}

bool userPayload2BDataReady() { return userPayload2BItems.dataReady(); }

uint8_t userPayload2BReadBuffer(uint8_t* dest) {
  const Ring::Item* item = userPayload2BItems.take();
  if (item == nullptr) return 0;
  std::memcpy(dest, item->buf, item->size);
  return item->size;
}

void setUserPayload2BeaconNeeded(bool v) { userPayload2BeaconNeeded = v; }

void sendUserPayload2BIfNeeded() {
  if (!userPayload2BeaconNeeded) return;
  userPayload2BeaconNeeded = false;
  const uint8_t np = userPayloadPacketsToDeviceNum();
  uint8_t taken[USER_PAYLOAD_2B_TAKEN_MAX];
  for (uint8_t i = 0; i < np; i++) {
    if (userPayload2BReadBuffer(taken) == 0) return;
    const uint8_t n = static_cast<uint8_t>(taken[1] - Ring::kStamp);
    sendBlock(taken[0], taken + 2, n);
    platform_sleep_us(USER_PAYLOAD_2B_PAUSE_US);
  }
}

void userPayload2BSetSender(UserPayload2BSender sender) {
  sendBlock = sender ? sender : mb_master_send_user_payload_2b;
}

void userPayload2BReset() {
  userPayload2BItems.clear();
  userPayload2BeaconNeeded = false;
}
