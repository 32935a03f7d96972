// Who receives in a frozen non-inverse cycle, how far the ultrasound must carry, and
// the receivers' wait and slots.
#include <algorithm>

#include "Device/mobile_device.h"
#include "dev_functions/oscill.h"
#include "map/map.h"
#include "map/submap.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_mfnia.h"
#include "router/router_nia.h"
#include "router/router_nia_state.h"
#include "router/us_cycle.h"
#include "soft_functions/cc_radio.h"
#include "soft_functions/cflash.h"
#include "utils/gen_utils.h"

namespace {

constexpr uint8_t kNoSubmap = 255;
constexpr uint8_t kRoleMobileUseful = 0x01, kRoleAliveCheck = 0x02;
constexpr uint8_t kSearchSlots = 6;
constexpr uint32_t kSearchAnywhereBit = 0x04;  // router settings controlWord2
constexpr uint8_t kAliveCheckMaxSlots = 5;
constexpr uint8_t kRangeAnswerLen = 27;
constexpr uint32_t kSlotMarginX10us = 220;
// A multi-frequency answer: 58 bytes (and a function 84 after it above five frequencies).
constexpr uint8_t kMfRangeAnswerLen = 60, kMfMoreAnswerLen = 35;
constexpr uint32_t kMfMoreMarginUs = 4000, kMfSlotMarginX10us = 100;
constexpr uint8_t kMfFirstAnswerFreqs = 5;
constexpr double kMfDelayPerFreq = 0.43, kMfDelayScale = 1.03;
constexpr uint32_t kMfDelayMarginX10us = 300;
constexpr uint8_t kLimitOn = 0x80, kLimitMetres = 0x7F;
constexpr uint32_t kSpacingMarginMm = 4000;

bool listed(const uint8_t* rx, uint8_t n, uint8_t address) { return std::find(rx, rx + n, address) != rx + n; }

// The transmitter's next submap slot, round robin over its four slots.
uint8_t nextScanSubmap(Device* tx) {
  for (uint8_t step = 0; step < DEVICE_SUBMAPS_MAX; ++step) {
    tx->submapScanIndex = static_cast<uint8_t>((tx->submapScanIndex + 1) % DEVICE_SUBMAPS_MAX);
    if (tx->deviceSubmaps[tx->submapScanIndex] != kNoSubmap) return tx->deviceSubmaps[tx->submapScanIndex];
  }
  return kNoSubmap;
}

void nextRangesScanIterator() {
  const uint8_t n = router.getDevicesCount();
  nia.rangesScanIterator = n == 0 ? 0 : static_cast<uint8_t>((nia.rangesScanIterator + 1) % n);
  if (nia.rangesScanIterator == 0) nia.rangesScanIterator = 1;
}

// A mobile searching for a submap is heard by nobody in particular; now and then the
// alive-check beacon takes the last slot.
uint8_t searchSlots(uint8_t* rx) {
  if (rng_random(2) == 0) {
    rx[NIA_RX_IN_FRAME - 1] = getCurrentDeviceAliveCheck();
    SetNextUltrasoundReceiverAliveCheck();
  }
  return kSearchSlots;
}

// A receiver taken into the cycle: booked as waiting for its answer, placed in the
// frame or the extension list.
void takeReceiver(Device* dev, const Device* tx, uint8_t role, uint8_t* rx, uint8_t slot) {
  router_count_failed_time_resets(dev);
  dev->setWaitingTRAnswer(true);
  // Nobody emits for the modem's own cycle, unless the list names transmitters.
  if (tx->address == 0 && !mfNIACycleActive()) {
    dev->us_range_read_address_saved = 0;
    router_dev_com_set_access_needed(dev, DEV_RQ_RANGE_RESULT, DEV_RQ_MODE_NORMAL, drsInternal, 0);
  }
  if (slot < NIA_RX_IN_FRAME)
    rx[slot] = dev->address;
  else
    nia.extra_rx[nia.extra_rx_num++] = dev->address;
  if (role & kRoleMobileUseful) router.addTimeResetSubmaps(dev->address, &router.curTimeResetSubmaps);
}

}  // namespace

bool isSearchSubmapMode(const Device* tx) {
  const auto* mobile = dynamic_cast<const MobileDevice*>(tx);
  return mobile && (saveable_data_cflash.router_saveable.controlWord2 & kSearchAnywhereBit) &&
         mobile->submapSearchMode == ssmAnywhere;
}

uint8_t add_time_reset_beacons_list(Device* tx, uint8_t* rx) {
  TimeResetSubmapsList& list = router.curTimeResetSubmaps;
  std::fill(list.submaps, list.submaps + sizeof(list.submaps), kNoSubmap);
  list.num = 0;
  if (tx->address != 0 && tx->isBeacon()) {
    nia.updateSubmapMode_NIA = true;
    return addBuildSubmapBeacons(tx, rx);
  }
  return add_tracking_beacons(tx, rx);
}

// Builds take no count of ranges to read: each range may rebuild the submap as it comes.
uint8_t addBuildSubmapBeacons(Device* tx, uint8_t* rx) {
  uint8_t n = 0;
  const Submap* sm = router.getMap()->findSubmapByID(nextScanSubmap(tx));
  for (uint8_t i = 0; sm && i < sm->getDevicesCount() && n < NIA_RX_IN_FRAME; ++i) {
    const uint8_t a = sm->getDeviceAddress(i);
    if (a != tx->address && !listed(rx, n, a)) rx[n++] = a;
  }
  const uint8_t alive = getCurrentDeviceAliveCheck();
  if (alive != 0 && n < NIA_RX_IN_FRAME && !listed(rx, n, alive) && router.findDevice(alive)) rx[n++] = alive;
  SetNextUltrasoundReceiverAliveCheck();
  return n;
}

uint8_t add_tracking_beacons(Device* tx, uint8_t* rx) {
  // Several mobiles emit in a multi-frequency cycle: the beacons chosen for any of them
  // receive, and a searching one adds its slots.
  const bool mf = mfNIACycleActive();
  const uint8_t mfSearchSlots = mf ? prepare_MFNIA_NimbetsList(nia.time_reset_cycle) : 0;
  const uint8_t maxRx = mf ? MF_NIA_RX_MAX : NIA_RX_MAX;
  nia.router_num_remained_ranges_to_read = 0;
  const uint8_t count = router.getDevicesCount();
  if (nia.rangesScanIterator == 0 || nia.rangesScanIterator >= count) nextRangesScanIterator();
  if (!mf && isSearchSubmapMode(tx)) return searchSlots(rx);
  uint8_t slots = 0;
  bool aliveInWork = false;
  for (uint8_t k = 0; k + 1 < count; ++k) {
    Device* dev = router.getDevice(nia.rangesScanIterator);
    nextRangesScanIterator();
    if (!dev || dev->isNimbet()) continue;
    const uint8_t role = device_should_receive_ultrasound(dev, mf || tx->isNimbet(), tx->address);
    if (role == 0) continue;
    if (++nia.router_num_remained_ranges_to_read > maxRx) {
      ++slots;  // a slot is kept for the one left out
      break;
    }
    takeReceiver(dev, tx, role, rx, slots++);
    if ((role & (kRoleMobileUseful | kRoleAliveCheck)) == (kRoleMobileUseful | kRoleAliveCheck)) aliveInWork = true;
  }
  if (aliveInWork && slots <= kAliveCheckMaxSlots && (count > kAliveCheckMaxSlots || slots < router.getStationaryBeaconsCount()))
    ++slots;
  SetNextUltrasoundReceiverAliveCheck();
  return static_cast<uint8_t>(std::min<uint32_t>(slots + mfSearchSlots, 255));
}

uint32_t calcRxRangeFrozen(Device* tx) {
  Map* map = router.getMap();
  const TimeResetSubmapsList& list = router.curTimeResetSubmaps;
  const uint8_t* ids = list.submaps;
  uint8_t n = list.num;
  uint8_t own = kNoSubmap;
  if (!tx->isNimbet() && n == 0) {
    own = map->findSubmapByDevice(tx->address);
    ids = &own;
    n = own == kNoSubmap ? 0 : 1;
  }
  const bool searching = isSearchSubmapMode(tx) && !oscill_active_timeout();
  const uint8_t limit = searching ? map->findMaxDeviceDistanceServiceTotal() : map->findMaxDeviceDistanceService_nia(tx, ids, n);
  uint32_t r;
  if (limit & kLimitOn) {
    r = limit & kLimitMetres;
  } else {
    const uint32_t mm = tx->isNimbet() ? map->findMaxRangeBetweenUsedBeacons(tx, ids, n) : map->findMaxRangeBetweenBeacons_nia(tx, ids, n);
    r = (std::min<uint32_t>(mm, 0xFFFFFFFFu - kSpacingMarginMm) + kSpacingMarginMm) / 1000;
  }
  return std::min<uint32_t>(r, map->getMaxRangeM());
}

uint32_t evaluateReceiverCalcDelay(uint32_t metres) {
  const uint32_t a = ultrasoundRangeTime_x10us(static_cast<float>(metres));
  uint32_t c = a;
  // A receiver that hears several frequencies takes longer to tell them apart.
  if (mfNIACycleActive())
    c = static_cast<uint32_t>(std::max(1.0, kMfDelayPerFreq * mfNia_getFnum()) * a * kMfDelayScale) + kMfDelayMarginX10us;
  timingsNIA.timeOfFlight = a * 10;
  timingsNIA.calcTime = c * 10;
  return c;
}

uint32_t router_add_receivers_timings(uint8_t slots, uint8_t* bytes12) {
  const bool mf = mfNIACycleActive();
  uint32_t s = ccRadioEvaluateTimeForPackage(mf ? kMfRangeAnswerLen : kRangeAnswerLen) / 10;
  if (mf && mfNia_getFnum() > kMfFirstAnswerFreqs) s += (ccRadioEvaluateTimeForPackage(kMfMoreAnswerLen) + kMfMoreMarginUs) / 10;
  const uint32_t slot = s + kSlotMarginX10us + (mf ? kMfSlotMarginX10us : 0);
  timingsNIA.rxReplyPacketSizeEval = s * 10;
  timingsNIA.ultrasound_rx_time1Slot_x10us = slot;
  timingsNIA.ultrasound_rx_nslots = slots;
  const uint32_t wait = timingsNIA.ultrasound_wait_x10us;
  nia.us_delay_x10us_dev = wait + slot * slots;
  le_put16(bytes12, static_cast<uint16_t>(wait));
  le_put16(bytes12 + 2, static_cast<uint16_t>(slot));
  return nia.us_delay_x10us_dev;
}
