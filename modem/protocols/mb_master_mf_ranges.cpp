// Range results of the multi-frequency cycle: one receiver's 58-byte function 83 with
// up to five items, one per frequency in use, and function 84 with up to three more.
// Each item is a raw range, its quality and two more candidates with theirs; items are
// matched with the cycle's frequencies in filter-id order.
#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "map/map.h"
#include "protocols/mb_master_answers.h"
#include "protocols/mb_master_answers_cycle.h"
#include "protocols/mb_master_answers_internal.h"
#include "protocols/mf_range_items.h"
#include "router/router.h"
#include "router/router_mfnia.h"
#include "router/us_cycle.h"
#include "soft_functions/cc_radio.h"

namespace {

constexpr uint16_t MF_RANGES_SIZE = MF_RANGE_RESULT_LEN;
constexpr uint8_t MF_TELEMETRY_AT = 3, MF_ITEMS_AT = 11, MF_MORE_ITEMS_AT = 2;
constexpr uint8_t MF_ITEM_SIZE = MF_RANGE_ITEM_LEN, MF_ITEM_QUALITIES_AT = 2, MF_QUALITY_SIZE = 1;
constexpr uint8_t MF_ITEMS_FIRST = MF_RANGE_ITEMS_FIRST, MF_ITEMS_MORE = MF_RANGE_ITEMS_MORE;
constexpr uint8_t MF_FILTER_IDS = 9;
constexpr uint8_t MF_DELAYED_CONFIRM_FREQS = 5;
constexpr uint8_t MF_DELAYED_CONFIRM_LEN = 35;
constexpr uint32_t MF_DELAYED_CONFIRM_MARGIN_US = 4000;
constexpr uint8_t NO_ADDRESS = 255;

uint8_t mfNiaISav = 0;  // filter id after the last item of function 83

bool frequencyCounts(uint8_t id) {
  if (router.totalEmissionModeActive()) return mfNIAFreqRequested(id);
  const uint8_t tx = mfNIATxAddress(id);
  return tx != 0 && tx != NO_ADDRESS;
}

DistancesToBeaconsInfo* recordOf(const Device* tx) {
  const uint8_t f = tx->ultrasoundTxFreqId;
  return &router.getMap()->distancesToBeaconsInfos[f < DISTANCES_INFO_RECORDS ? f : 0];
}

void applyItem(Device* rx, Device* tx, const uint8_t* item) {
  const uint32_t r = mb_master_getReceivedRange(item, tx);
  mb_master_take_reading_nia(rx, tx, r, recordOf(tx), item + MF_ITEM_QUALITIES_AT, MF_QUALITY_SIZE);
  mb_master_store_range_nia(rx, tx, r);
}

bool servesReceiver(const MobileDevice* mobile, const Device* rx) {
  for (uint8_t id : rx->deviceSubmaps)
    if (id != 255 && mobile->isServiceSubmap(id)) return true;
  return false;
}

// Total emission: the item belongs to every awake mobile beacon on that frequency
// that this receiver serves.
void applyToAllOnFrequency(Device* rx, uint8_t packedId, const uint8_t* item) {
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    auto* mobile = dynamic_cast<MobileDevice*>(router.getDevice(i));
    if (!mobile || !mobile->isNimbet() || mobile->activity_mode == amSleeping) continue;
    if (packFilterId(mobile->ultrasoundTxFreqId) != packedId || !servesReceiver(mobile, rx)) continue;
    applyItem(rx, mobile, item);
  }
}

// Walks the filter ids from `from`, giving the items in order to the frequencies that
// count; k0 numbers the first item among the frequencies of the cycle. Returns the
// filter id after the last item taken.
uint8_t walkItems(Device* rx, const MbAnswer& a, uint16_t itemsAt, uint8_t maxItems, uint8_t from, uint8_t k0) {
  uint8_t k = 0;
  uint8_t id = from;
  for (; id < MF_FILTER_IDS && k < maxItems; ++id) {
    if (!frequencyCounts(id)) continue;
    const uint16_t at = static_cast<uint16_t>(itemsAt + k * MF_ITEM_SIZE);
    if (!a.holds(at, MF_ITEM_SIZE)) break;
    if (router.totalEmissionModeActive()) {
      applyToAllOnFrequency(rx, mfNIAFreqIdByIndex(static_cast<uint8_t>(k0 + k)), a.frame + at);
    } else if (Device* tx = router.findDevice(mfNIATxAddress(id))) {
      applyItem(rx, tx, a.frame + at);
    }
    ++k;
  }
  return id;
}

}  // namespace

uint8_t mb_master_process_mf_range_result(const MbAnswer& a) {
  if (a.size != MF_RANGES_SIZE) return MBA_REFUSED;
  Device* rx = router.findDevice(a.sender);
  if (!rx) return MBA_REFUSED;
  get_short_telemetry_data(rx, a.frame + MF_TELEMETRY_AT);
  rx->confirmAliveTRReplied();
  if (mfNia_getFnum() > MF_DELAYED_CONFIRM_FREQS) {
    // The rest of the answer follows in function 84; the router confirms the exchange.
    const uint32_t us = ccRadioEvaluateTimeForPackage(MF_DELAYED_CONFIRM_LEN) + MF_DELAYED_CONFIRM_MARGIN_US;
    router.delayedConfirmTimeSec = getCurrentTimeSec() + us / 1e6;
    router.delayedConfirmDevice = rx;
  } else {
    confirm_rx_time_reset_answer(rx, true);
  }
  mfNiaISav = walkItems(rx, a, MF_ITEMS_AT, MF_ITEMS_FIRST, 0, 0);
  firstRxBeaconReply_nia = false;
  return MBA_PROCESSED;
}

uint8_t mb_master_process_mf_range_result_more(const MbAnswer& a) {
  if (isInverseSystem()) return MBA_NOT_LISTED;
  Device* rx = router.findDevice(a.sender);
  if (!rx || !router.is_MFNIA_Active()) return MBA_REFUSED;
  // Whole items only, and no more than the part can carry.
  const uint16_t bytes =
      a.size >= MF_MORE_ITEMS_AT + MB_CRC_SIZE ? static_cast<uint16_t>(a.size - MF_MORE_ITEMS_AT - MB_CRC_SIZE) : 0;
  if (bytes % MF_ITEM_SIZE != 0 || bytes / MF_ITEM_SIZE > MF_ITEMS_MORE) return MBA_REFUSED;
  rx->confirmAliveTRReplied();
  confirm_rx_time_reset_answer(rx, true);
  router.delayedConfirmDevice = nullptr;
  walkItems(rx, a, MF_MORE_ITEMS_AT, MF_ITEMS_MORE, mfNiaISav, MF_ITEMS_FIRST);
  firstRxBeaconReply_nia = false;
  return MBA_PROCESSED;
}
