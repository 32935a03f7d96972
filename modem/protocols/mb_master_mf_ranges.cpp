// The second part of a multi-frequency range result (function 84): up to three more
// items after the five of the first part.
#include "Device/device.h"
#include "main/adjust_sys.h"
#include "protocols/mb_master_answers.h"
#include "protocols/mb_master_answers_internal.h"
#include "router/router.h"
#include "router/router_nia_link.h"

namespace {
constexpr uint8_t ITEMS_AT = 2, ITEM_SIZE = 9, MAX_ITEMS = 3;
}  // namespace

uint8_t mb_master_process_mf_range_more(const MbAnswer& a, Device* receiver) {
  if (isInverseSystem()) return MBA_NOT_LISTED;
  if (!router.is_MFNIA_Active()) return MBA_REFUSED;
  // Whole items only, and no more than the part can carry.
  const uint16_t bytes = a.size >= ITEMS_AT + MB_CRC_SIZE ? static_cast<uint16_t>(a.size - ITEMS_AT - MB_CRC_SIZE) : 0;
  if (bytes % ITEM_SIZE != 0 || bytes / ITEM_SIZE > MAX_ITEMS) return MBA_REFUSED;
  receiver->confirmAliveTRReplied();
  confirm_rx_time_reset_answer(receiver, true);
  router.delayedConfirmDevice = nullptr;
  mfNIARangeItemsContinue(receiver, a.frame + ITEMS_AT, static_cast<uint8_t>(bytes / ITEM_SIZE));
  firstRxBeaconReply_nia = false;
  return MBA_PROCESSED;
}
