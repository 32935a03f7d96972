#include "protocols/mb_master_link.h"

#include "protocols/pi2mboard.h"
#include "router/address_mask.h"
#include "sleep/sleep_net.h"
#include "utils/le_bytes.h"

namespace {
constexpr uint8_t kFuncWrite = 16;
constexpr uint16_t kSleepingListCode = 0x3101;
constexpr uint8_t kListBytes = 4 * ADDRESS_MASK_WORDS;
// Function, code (2), reserved (2), size, the list and the trailing byte.
constexpr uint8_t kListFrameSize = 6 + kListBytes + 1;
}  // namespace

// Placeholder until the device radio requests are built: nothing is sent.
bool mb_master_send_write_global_zones_cmd_buf(uint8_t /*destination*/, const uint8_t* /*bytes*/, uint8_t /*size*/) {
  return false;
}

// Placeholder until the device radio requests are built: the bare hand-over.
bool mb_master_send_write_sleeping_devices_list() {
  uint32_t words[ADDRESS_MASK_WORDS];
  sleep_net_sleeping_list(words);
  uint8_t frame[kListFrameSize] = {kFuncWrite, kSleepingListCode & 0xFF, kSleepingListCode >> 8, 0, 0, kListBytes};
  for (uint8_t w = 0; w < ADDRESS_MASK_WORDS; ++w) le_put32(frame + 6 + 4 * w, words[w]);
  pi2m_cc1101_wake_data_transmit(0, frame, kListFrameSize, RTR_TXMODE_MASTER_RQ, RTA_BROADCAST, 0);
  return true;
}
