// The inverse cycle's time-reset request (function 113): the mode byte, the measuring
// distance, the period until the next time reset, the cycle index and the extension
// items that name who answers in this cycle.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dev_functions/oscill.h"
#include "main/localtime.h"
#include "map/map.h"
#include "protocols/stream_serial.h"
#include "router/key_frames.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_ia_state.h"
#include "router/router_nia_state.h"
#include "router/us_cycle.h"
#include "soft_functions/cflash.h"

// Builds one time-reset request in the caller's buffer and advances the shared cycle state in ia
// while doing so. The entry function settles the transmitter and the mode flags, fills the fixed
// header, then appends items through one byte writer. The mode byte is gathered in
// ia.timeResetMode and stored only after the items, because appending them sets one more flag.
// Answers are booked before the index is raised and the new answer list is built, so the booking
// still sees the previous cycle's list.
IaCycleState ia;

namespace {

constexpr uint8_t kModeFrozenCycle = 0x02, kModeOscilloscope = 0x04, kModeExtension = 0x08, kModeMapFrozen = 0x10,
                  kModeCalcAfterDistances = 0x20, kModeSingleTransmitter = 0x40, kModeKeyFrame = 0x80;
constexpr uint8_t kTwoSubmapsOutputMode = 2;
constexpr uint8_t kWakeAt = 4, kIndexAt = 6, kQualityAt = 7, kTimeAt = 8, kTransmitterAt = 12;
constexpr uint8_t kQualityMask = 0x7F;
constexpr uint8_t kSelfOscillAddress = 255;

constexpr uint8_t kItemBatteryTest = 21, kItemTwoSubmaps = 23, kItemAnswerArray = 25, kItemAnswerMask = 26,
                  kItemTdmaSlot = 27, kItemMeasurementMode = 28, kItemListeningOwl = 29, kItemFreeSlot = 30,
                  kItemTemperature = 32, kItemManualMeasurement = 33;
constexpr uint8_t kManualFirstCycle = 0x80;
constexpr uint8_t kTdmaSlotShift = 3, kTdmaSlotMask = 0x07;
constexpr uint32_t kFreeSlotUnitUs = 100;
constexpr float kCoefScale = 1000.0f;

bool manualMeasurement() { return router.measurementDistancesContext.mode == mdmManual; }

// Saturates instead of wrapping: -5 becomes 0 and 70000 becomes 65535, where a plain cast would
// give 4464.
uint16_t u16Clamped(int32_t v) { return static_cast<uint16_t>(std::min<int32_t>(std::max<int32_t>(v, 0), 0xFFFF)); }

// The cycle names its transmitter: only it emits.
bool singleTransmitter(const Device* tx, bool frozen) {
  // In oscilloscope mode the frozen state does not count. Outside it, a cycle that is not frozen
  // has one transmitter, and a frozen one has one if a manual measurement runs.
  bool single = oscill_active_mode() ? (tx->isNimbet() || oscill_get_multitx_locked() || manualMeasurement())
                                     : (!frozen || manualMeasurement());
  return single || router.getBatteryTestMode() == 0 || selfOscillWasRecently();
}

void putAnswerList(NiaByteWriter& w) {
  const NimbetsList& l = trAnswerNimbetsList;
  // The mask form has no count byte as its length is fixed: three addresses take 7 bytes as an
  // array item, while a mask item takes 35.
  w.put(l.mode ? kItemAnswerMask : kItemAnswerArray);
  w.put16(u16Clamped(timeResetTiming.nimbetsReplyTime_x10us));
  if (l.mode) {
    for (uint8_t b : l.mask) w.put(b);
    return;
  }
  w.put(l.count);
  for (uint8_t i = 0; i < l.count; ++i) w.put(l.addresses[i]);
}

void putManualMeasurement(NiaByteWriter& w) {
  MeasurementDistancesContext& md = router.measurementDistancesContext;
  w.put(kItemManualMeasurement);
  // The flag goes out until manual_isExecuted is set, which happens right after, so later requests
  // send 0 for as long as it stays set.
  w.put(md.manual_isExecuted ? 0 : kManualFirstCycle);
  md.manual_isExecuted = true;
  w.put16(u16Clamped(timeResetTiming.nimbetsReplyStartTime_x10us));
}

// The temperature coefficient of a submap, the one of the submap whose temperature it uses.
void putTemperature(NiaByteWriter& w) {
  Map* map = router.getMap();
  const uint8_t n = map->getSubmapCount();
  if (n == 0) return;
  // One submap goes out per request. The cursor is reduced before use since the submap count may
  // have dropped: 4 with three submaps left reads entry 1. It moves on even when the entry is
  // null, so a gap cannot stall the rotation.
  ia.submapIndexCnt = static_cast<uint8_t>(ia.submapIndexCnt % n);
  const Submap* sm = map->getSubmap(ia.submapIndexCnt);
  ia.submapIndexCnt = static_cast<uint8_t>((ia.submapIndexCnt + 1) % n);
  if (!sm) return;
  float coef = 1.0f;
  if (sm->isUseSubmapTemperature()) {
    if (const Submap* ref = map->findSubmapByID(sm->useTemperatureSubmap)) coef = ref->temperDistanceScaleCoef;
  }
  w.put(kItemTemperature);
  w.put(sm->id);
  w.put16(static_cast<uint32_t>(std::lround(std::min(std::max(coef * kCoefScale, 0.0f), 65535.0f))));
  w.put(0);
}

void add_extra_time_reset_data(NiaByteWriter& w, const Device* tx) {
  const uint8_t start = w.pos;
  const trouter_saveable& rs = saveable_data_cflash.router_saveable;
  const bool osc = oscill_active_mode();
  if (router.getBatteryTestMode() == 0) w.put(kItemBatteryTest);
  if (router.getCoordinatesOutputMode() == kTwoSubmapsOutputMode) {
    w.put(kItemTwoSubmaps);
    w.put(std::min(rs.m1m2_submap1_id, rs.m1m2_submap2_id));
    w.put(std::max(rs.m1m2_submap1_id, rs.m1m2_submap2_id));
  }
  // Must run before the list and the listening-beacon item are written, as it fills both
  // trAnswerNimbetsList and ia.owlSubmapMeasurement.
  addAnswerNimbetsList();
  putAnswerList(w);
  if (osc) {
    w.put(kItemTdmaSlot);
    // Bits 3 to 5: a mode of 0x2A gives slot 5.
    w.put(static_cast<uint8_t>((tx->ultrasoundTDMAMode >> kTdmaSlotShift) & kTdmaSlotMask));
  }
  if (!osc && !manualMeasurement() && rs.measurement_mode != 0) {
    w.put(kItemMeasurementMode);
    w.put(timeResetMeasurementModeItem(rs.measurement_mode));
  }
  if (manualMeasurement() && !osc) putManualMeasurement(w);
  // A listening beacon takes the place of the temperature item, so in its cycles no coefficient is
  // sent and the submap cursor waits.
  if (ia.owlSubmapMeasurement.address != 0) {
    w.put(kItemListeningOwl);
    w.put(ia.owlSubmapMeasurement.address);
    w.put(ia.owlSubmapMeasurement.freq_id_mask);
    w.put16(u16Clamped(timeResetTiming.nimbetsReplyStartTime_x10us));
  } else if (!manualMeasurement()) {
    putTemperature(w);
  }
  w.put(kItemFreeSlot);
  w.put16(getFreeSlotStart() / kFreeSlotUnitUs);
  w.put16(getFreeSlotEnd() / kFreeSlotUnitUs);
  w.put(0);
  ia.timeResetExtraSize = static_cast<uint8_t>(ia.timeResetExtraSize + (w.pos - start));
  ia.timeResetMode |= kModeExtension;
}

// Byte 3: seven bits of metres (beyond 127 m the shift would wrap to 0), bit 0 the
// two-submaps output.
uint8_t distanceByte() {
  const uint32_t r = std::min(calcMeasurementDistance(), TIME_RESET_IA_MAX_R_M);
  ia.rangesMeasureCurrentLimitMeters = static_cast<uint8_t>(r);
  setCurrentMeasuringDistance(r);
  return static_cast<uint8_t>(r << 1 | (router.getCoordinatesOutputMode() == kTwoSubmapsOutputMode ? 1 : 0));
}

void bookCycle(Device* tx, bool frozen) {
  set_range_us_tx_address(tx->address);
  if (frozen) {
    router_count_failed_time_resets_frozen();
    // Set after the booking, which clears the flag of the devices it books and could otherwise
    // undo this.
    if (tx->address != 0) tx->setWaitingTRAnswer(true);
  } else if (tx->address != 0) {
    router_count_failed_time_resets(tx);
    tx->setWaitingTRAnswer(true);
  }
}

}  // namespace

// The returned length counts from byte 1 to the trailing zero, so it equals the writer's final
// position: items ending at byte 39 give 40. Null arguments return 0 and leave the cycle state
// untouched.
uint8_t time_reset_prepare_request_ia(Device* tx, uint8_t* buffer) {
  if (!tx || !buffer) return 0;
  ia.timeResetExtraSize = 0;
  ia.timeResetMode = kModeCalcAfterDistances | (router.isMapFrozenState() ? kModeMapFrozen : 0);
  if (manualMeasurement()) {
    clearLastUsRanges();
    calcTimeResetTiming_ia(false);
    // An unknown manual address keeps the transmitter passed in. The flags, booking and address
    // bytes below all use the device chosen here.
    if (Device* measured = router.findDevice(router.measurementDistancesContext.manual_address)) tx = measured;
  }
  const bool frozen = router.isFrozenCycleMode();
  if (oscill_active_mode()) ia.timeResetMode |= kModeOscilloscope;
  const bool single = singleTransmitter(tx, frozen);
  if (single) ia.timeResetMode |= kModeSingleTransmitter;
  if (frozen) ia.timeResetMode |= kModeFrozenCycle;
  if (keyFrameSendNeeded()) ia.timeResetMode |= kModeKeyFrame;
  router.setCurUsTransmitter(tx->address);
  router.set_all_beacons_mobile_useful(true);

  std::memset(buffer, 0, TIME_RESET_IA_BUF);
  buffer[0] = 0;
  buffer[1] = TIME_RESET_IA_FUNCTION;
  buffer[3] = distanceByte();
  if (ia.calcTimeResetTimingNeeded) calcTimeResetTiming_ia(true);
  // Passing the record in force also places the free slot that the last item reports, so this has
  // to precede add_extra_time_reset_data.
  const uint16_t wake = planTimeResetPeriod(calcCurCycleTime(timeResetTiming));
  le_put16(buffer + kWakeAt, frozen && !oscill_active_mode() ? wake : 0);

  bookCycle(tx, frozen);
  ++ia.timeResetIndex;
  buffer[kIndexAt] = ia.timeResetIndex;
  buffer[kQualityAt] = saveable_data_cflash.router_saveable.minUsSignalQuality & kQualityMask;
  le_put32(buffer + kTimeAt, getWorkTimeStampMs());
  NiaByteWriter w{buffer, kTransmitterAt};
  // In a frozen cycle without a single transmitter these two bytes are left out, and the items
  // begin at byte 12 instead of 14.
  if (single || !frozen) {
    w.put(selfOscillWasRecently() ? kSelfOscillAddress : tx->address);
    w.put(static_cast<uint8_t>(tx->ultrasoundTxFreq >> 8));
    ia.timeResetExtraSize = 2;
  }
  add_extra_time_reset_data(w, tx);
  buffer[w.pos] = 0;  // the trailing byte that goes out with the frame
  buffer[2] = ia.timeResetMode;

  set_time_reset_rx_end_time_us(getNimbetsReplyEndTime_x10us() * 10);
  sendTimingsNeeded = true;
  SetNextUltrasoundReceiverAliveCheck();
  return w.pos;
}
