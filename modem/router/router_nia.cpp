// Planning one non-inverse cycle and building its time-reset request (function 81):
// the mode byte, the measuring distance, the receivers' wait and slots, the free slot,
// the period until the next time reset and the extension items.
#include "router/router_nia.h"

#include <algorithm>
#include <cstring>

#include "Device/mobile_device.h"
#include "dev_functions/oscill.h"
#include "main/localtime.h"
#include "map/map.h"
#include "protocols/stream_serial.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_mfnia.h"
#include "router/router_nia_state.h"
#include "router/us_cycle.h"
#include "soft_functions/cc_radio.h"
#include "soft_functions/cflash.h"

// Plans one cycle and writes its request in a single pass driven by
// time_reset_prepare_request_nia. The pass resets the cycle state, picks beacons and distance,
// lays out the receiver slots and the free slot, derives the period, then books the transmitter
// and appends the extension items. The steps hand results to each other through nia, timingsNIA
// and the router's timing setters rather than through arguments, so their order matters. The
// answer handlers and the timing record later read the same state.
NiaCycleState nia;
TimeResetTimingsNIA timingsNIA;
TimeResetTimingsNIA timingsNIAPrev;

namespace {

// Mode bits collect in nia.timeResetMode: startMode assigns the first set, and later steps add the
// submap search and extension bits before the byte enters the frame.
constexpr uint8_t kModeTotalEmission = 0x01;
constexpr uint8_t kModeDistanceLock = 0x02;
constexpr uint8_t kModeAlways = 0x04;
constexpr uint8_t kModeExtension = 0x08;
constexpr uint8_t kModePowerSave = 0x10;
constexpr uint8_t kModeCalcAfterDistances = 0x20;
constexpr uint8_t kModeHardware36 = 0x40;
constexpr uint8_t kModeSearchSubmap = 0x80;
constexpr uint8_t kHardwareType36 = 36;

constexpr uint8_t kTxListSingle = 8;  // L of a single-frequency cycle
constexpr uint8_t kTxListAt = 16;
// Both ends are inclusive, so 24 bytes are cleared, from the first receiver address to byte 29.
constexpr uint8_t kClearFrom = 6, kClearTo = 29;
constexpr uint8_t kRxAt = 6, kSlotsAt = 12, kWakeAt = 4;

constexpr uint8_t kImuAnswerExtra = 21;
constexpr uint8_t kUserPayloadPacketLen = 57;
constexpr uint32_t kUserPayloadGapUs = 3000, kUserPayloadTailUs = 2000;
constexpr uint8_t kUserPayloadMask = 0x1F;
constexpr uint8_t kControlPayloadByte = 6;

// These are 10-us units: 350 is 3.5 ms, and a cycle without boost gets another 2 ms.
constexpr uint32_t kWaitMarginX10us = 350, kWaitNoBoostX10us = 200;
constexpr uint8_t kCoordBroadcastLen = 38;
constexpr uint32_t kMapUpdateNoBoostUs = 2000;
constexpr uint32_t kTxSlotMarginUs = 2000;  // after a multi-frequency transmitter's answer
constexpr uint8_t kMultiFrequencyTx = 255;
constexpr uint8_t kTimeResetPacketLen = 28;
constexpr uint32_t kCycleTailUs = 15000;

constexpr uint8_t kItemBatteryTest = 21, kItemExtraRx = 24, kItemMeasurementMode = 28, kItemFreeSlot = 30,
                  kItemWorkTime = 31;
constexpr uint8_t kMeasurementRequestBit = 0x80;
constexpr uint8_t kDistanceLimitMetres = 0x7F;
constexpr uint32_t kUnfrozenRangeMarginM = 2;

// Next-wake coding of the period (us) in bytes 4-5.
constexpr uint32_t kWakeUnitUs = 100, kWakeLongUnitUs = 100000;
constexpr uint32_t kWakeMinUnits = 100, kWakeMaxUnits = 65000;

uint8_t startMode(const Device* tx) {
  uint8_t mode = kModeAlways;
  if (router.totalEmissionModeActive()) mode |= kModeTotalEmission;
  if (router.isPowerSaveMode()) mode |= kModePowerSave;
  if (router.getCurUsTransmitTimingMode() == calcPosAfterDistancesAppeared) mode |= kModeCalcAfterDistances;
  if (router.isDistanceMeasurementLock()) mode |= kModeDistanceLock;
  if (tx->version.device_type == kHardwareType36) mode |= kModeHardware36;
  return mode;
}

// A mobile transmitter is served by the beacons the router chooses for it; anybody
// else may be heard by every beacon.
void chooseMobileUseful(Device* tx) {
  auto* mobile = dynamic_cast<MobileDevice*>(tx);
  const bool isMobile = mobile && tx->isNimbet();
  if (!isMobile && !mfNIACycleActive()) {
    router.set_all_beacons_mobile_useful(true);
    return;
  }
  if (isMobile) tx->setDeviceFlag(DEV_FLAG_NIA_TRANSMITTER, true);
  // Marks left from the previous transmitter's cycle are dropped before new beacons are chosen.
  router.set_all_beacons_mobile_useful(false);
  // The cycle's transmitter list chooses the beacons of each of its mobiles.
  if (mfNIACycleActive()) return;
  router.selectNextBeacons_nia(mobile);
  // Past the first return without a multi-frequency cycle, isMobile must hold, so mobile is not
  // null here.
  if (isSearchSubmapMode(mobile)) {
    mobile->submapSearchFirstDevice = 0;
    nia.timeResetMode |= kModeSearchSubmap;
  }
}

uint8_t frequencyHighByte(const Device* tx) {
  // An id outside the table falls back to entry 0 instead of reading past its end. A table value
  // of 40000 gives 156.
  const uint8_t id = tx->ultrasoundTxFreqId < US_FREQ_NOMINAL_NUM ? tx->ultrasoundTxFreqId : 0;
  return static_cast<uint8_t>(us_freq_nominal[id] >> 8);
}

uint32_t transmitterAnswerTimeUs(const Device* tx) {
  // The length is later narrowed to eight bits: a 240-byte IMU frame plus 21 makes 261, which
  // would wrap to 5 without the cap.
  const uint32_t imuLen = std::min<uint32_t>(tx->nimbet2ModemIMUFrameSize() + kImuAnswerExtra, 255);
  uint32_t us = ccRadioEvaluateTimeForPackage(static_cast<uint8_t>(imuLen));
  // The larger of the modem-wide and the device's own packet count is taken, low five bits of
  // each. Two packets add twice the air time plus 3000 us, then one tail of 2000 us.
  const uint32_t np = std::max<uint32_t>(saveable_data_cflash.mode_saveable.userPayloadPacketsNum & kUserPayloadMask,
                                         tx->controlSettings[kControlPayloadByte] & kUserPayloadMask);
  if (np > 0) us += np * (ccRadioEvaluateTimeForPackage(kUserPayloadPacketLen) + kUserPayloadGapUs) + kUserPayloadTailUs;
  return us;
}

uint32_t capRange(uint32_t r) { return std::min<uint32_t>(r, router.getMap()->getMaxRangeM()); }

// The oscilloscope's distance while its mode runs; 0 leaves the choice to the cycle.
uint32_t oscilloscopeRange() { return oscill_active_timeout() ? get_oscill_r_m() : 0; }

uint32_t unfrozenRange(const Device* tx) {
  const uint32_t osc = oscilloscopeRange();
  if (osc != 0) return osc;
  const uint8_t limit = router.getMap()->findMaxDeviceDistanceSubmaps(tx->address);
  // Bit 7 is not part of the distance: 0x8F gives 15 m, and the margin makes it 17 m before the
  // map's cap.
  return capRange((limit & kDistanceLimitMetres) + kUnfrozenRangeMarginM);
}

// A frozen cycle in multi-frequency mode: its transmitters answer in slots of their own.
bool multiFrequencyFrozen() { return nia.frozenCycleMode && router.is_MFNIA_Active(); }

// Frozen cycle: receivers into the frame, the measuring distance and the wait.
uint32_t planFrozen(Device* tx, uint8_t* buffer, uint32_t answerUs, uint8_t* slots) {
  // Must run before the receivers are listed, because add_time_reset_beacons_list empties
  // router.curTimeResetSubmaps and fills it again.
  router.saveTimeResetSubmaps();
  *slots = add_time_reset_beacons_list(tx, buffer + kRxAt);
  uint32_t r = oscilloscopeRange();
  // calcRxRangeFrozen works on the submaps that listing the receivers has just collected, so it
  // cannot move above that call.
  if (r == 0) r = mfNIACycleActive() ? mfNIACycleRange() : calcRxRangeFrozen(tx);
  // Limited before the wait is computed, so that the wait belongs to the distance sent in byte 3;
  // a distance of 0 is raised to 1 m.
  r = std::max<uint32_t>(std::min(r, TIME_RESET_NIA_MAX_R_M), 1);
  const bool boost = router.isUpdateRateBoost();
  uint32_t wait = evaluateReceiverCalcDelay(r) + kWaitMarginX10us + (boost ? 0 : kWaitNoBoostX10us);
  // The first receiver slot waits for whichever ends later, the receivers' calculation or the
  // transmitter's answer. An answer of 8000 us counts as 800 units.
  timingsNIA.ultrasound_wait_x10us = std::max(wait, answerUs / 10);
  if (multiFrequencyFrozen())
    nia.mapUpdateTime += router_add_transmitter_timings(answerUs + kTxSlotMarginUs, buffer + kTxListAt);
  else
    nia.mapUpdateTime += ccRadioEvaluateTimeForPackage(kCoordBroadcastLen);
  if (!boost) nia.mapUpdateTime += kMapUpdateNoBoostUs;
  return r;
}

void addExtensionItems(NiaByteWriter& w) {
  // Items begin with their number followed by their data; the start is kept to measure the size of
  // the whole block.
  const uint8_t start = w.pos;
  if (router.getBatteryTestMode() == 0) w.put(kItemBatteryTest);
  if (nia.extra_rx_num > 0) {
    w.put(kItemExtraRx);
    w.put(nia.extra_rx_num);
    for (uint8_t i = 0; i < nia.extra_rx_num; ++i) w.put(nia.extra_rx[i]);
  }
  const uint8_t mode = saveable_data_cflash.router_saveable.measurement_mode;
  // When the item is left out, a pending host measurement request stays pending, since only
  // timeResetMeasurementModeItem moves its state.
  if (mode != 0 && !oscill_active_mode()) {
    w.put(kItemMeasurementMode);
    w.put(timeResetMeasurementModeItem(mode));
  }
  w.put(kItemFreeSlot);
  w.put16(getFreeSlotStart() / kWakeUnitUs);
  w.put16(getFreeSlotEnd() / kWakeUnitUs);
  w.put(0);
  w.put(kItemWorkTime);
  w.put32(getWorkTimeStampMs());
  nia.timeResetExtraSize = static_cast<uint8_t>(w.pos - start);
  nia.timeResetMode |= kModeExtension;
}

void startCycle(const Device* tx) {
  // The finished cycle's timings are kept before the reset, because fillTimingsNIA reports them
  // while the next cycle is being planned.
  timingsNIAPrev = timingsNIA;
  timingsNIA = TimeResetTimingsNIA();
  // Set before mfNIABeginCycle is called, whose argument depends on it through
  // multiFrequencyFrozen.
  nia.frozenCycleMode = router.isFrozenCycleMode() && !oscill_active_mode();
  // A stationary transmitter builds its submap: it keeps its own address in the frame.
  mfNIABeginCycle(tx && multiFrequencyFrozen() && !(tx->address != 0 && tx->isBeacon()));
  nia.timeResetExtraSize = 0;
  nia.extra_rx_num = 0;
  // A count left by an earlier cycle must not hold this one back.
  nia.router_num_remained_ranges_to_read = 0;
  nia.updateSubmapMode_NIA = false;
}

// The transmitter is booked as waiting for its answer to this time reset.
void bookTransmitter(Device* tx) {
  // The mobiles of the list answer the time reset, whoever the router picked.
  if (mfNIACycleActive()) mfNIABookTransmitters();
  if (tx->address == 0) {
    set_range_us_tx_address(0);
    return;
  }
  if (mfNIACycleActive()) return;
  // Counting comes before the flag is set: the counter takes a flag that is still set as an
  // unanswered previous request, so the reverse order would record a failure every time.
  router_count_failed_time_resets(tx);
  tx->setWaitingTRAnswer(true);
}

}  // namespace

// Rounds down to what the field can express. 25040 us is 250 units, code 250, standing for 25000
// us. 7230000 us is 72300 units, above the fine scale, so the code is 65000 + 72 = 65072, standing
// for 7200000 us. Below 100 units the code is 0 and the period stays unrounded.
uint16_t timeResetNextWakeCode(uint32_t periodUs, uint32_t* roundedUs) {
  *roundedUs = periodUs;
  const uint32_t units = periodUs / kWakeUnitUs;
  if (units < kWakeMinUnits) return 0;
  if (units <= kWakeMaxUnits) {
    *roundedUs = units * kWakeUnitUs;
    return static_cast<uint16_t>(units);
  }
  *roundedUs = periodUs / kWakeLongUnitUs * kWakeLongUnitUs;
  return static_cast<uint16_t>(std::min<uint32_t>(kWakeMaxUnits + periodUs / kWakeLongUnitUs, 0xFFFF));
}

uint16_t planTimeResetPeriod(uint32_t cycleUs) {
  // With the fastest update rate the period follows the cycle length even downwards; otherwise it
  // is only raised when too short.
  if (nimbet_update_rate_is_most_fast() || get_router_delay_between_time_reset_us() < cycleUs)
    set_router_delay_between_time_reset_us(cycleUs);
  const uint32_t p = get_router_delay_between_time_reset_us();
  uint32_t rounded = p;
  const uint16_t wake = timeResetNextWakeCode(p, &rounded);
  // The rounded value is stored back so that the router keeps the same period that the code
  // announces.
  if (rounded != p) set_router_delay_between_time_reset_us(rounded);
  return wake;
}

uint8_t timeResetMeasurementModeItem(uint8_t mode) {
  Router& r = router;
  // The call advances the request, so it belongs once in each frame. With mode 3 a received
  // request gives 0x83 and becomes in process, which keeps isSkippedMeasurementCycle false; the
  // next frame carries 3 and ends the request.
  if (r.measurementRequestState == mrqRequestReceived) {
    r.measurementRequestState = mrqRequestInProcess;
    return mode | kMeasurementRequestBit;
  }
  if (r.measurementRequestState == mrqRequestInProcess) r.measurementRequestState = mrqNone;
  return mode;
}

uint32_t evaluateTimeForTimeResetPackage_nia() { return ccRadioEvaluateTimeForPackage(kTimeResetPacketLen); }

void setLocationTransmitTime(uint32_t begin, uint32_t end) {
  timingsNIA.timeLocationTxBegin = begin;
  timingsNIA.timeLocationTxEnd = end;
}

uint8_t time_reset_prepare_request_nia(Device* tx, uint8_t* buffer) {
  startCycle(tx);
  // The check follows startCycle on purpose of order: a null transmitter still shifts the timing
  // records and clears the previous cycle's counts, but builds no frame.
  if (!tx || !buffer) return 0;
  ++nia.time_reset_cycle;
  nia.lastTransmitter = tx->address;
  set_range_us_tx_address(tx->address);
  router.setCurUsTransmitter(tx->address);
  nia.timeResetMode = startMode(tx);
  chooseMobileUseful(tx);

  buffer[0] = 0;
  buffer[1] = TIME_RESET_NIA_FUNCTION;
  buffer[2] = mfNIACycleActive() ? kMultiFrequencyTx : tx->address;
  // Clearing precedes the planning steps that write into this range; receiver places left unfilled
  // then read as address 0.
  std::memset(buffer + kClearFrom, 0, kClearTo - kClearFrom + 1);
  nia.mapUpdateTime = router.getMap()->predictUpdateTime();
  // In a frozen multi-frequency cycle the bytes from here on belong to the transmitter timings or
  // list instead.
  if (!multiFrequencyFrozen()) buffer[kTxListAt] = frequencyHighByte(tx);
  const uint32_t answerUs = transmitterAnswerTimeUs(tx);

  uint8_t slots = 0;
  uint32_t r = nia.frozenCycleMode ? planFrozen(tx, buffer, answerUs, &slots) : unfrozenRange(tx);
  // Seven bits of metres: beyond 127 m the shift would wrap the distance to 0.
  r = std::min(r, TIME_RESET_NIA_MAX_R_M);
  nia.rangesMeasureCurrentLimitMeters = static_cast<uint8_t>(r);
  setCurrentMeasuringDistance(r);
  // Metres sit in bits 1 to 7 and the mobile mark in bit 0: 30 m for a mobile gives 61.
  buffer[3] = static_cast<uint8_t>(r << 1 | (tx->isNimbet() ? 1 : 0));

  // A frozen cycle ends after the last receiver slot, counted from the wait that planFrozen
  // stored. An unfrozen one has no slots and ends with the calculation delay alone.
  const uint32_t rxEndX10us =
      nia.frozenCycleMode ? router_add_receivers_timings(slots, buffer + kSlotsAt) : evaluateReceiverCalcDelay(r);
  const uint32_t rxEndUs = rxEndX10us * 10;
  set_time_reset_rx_end_time_us(rxEndUs);
  // Set before the cycle length and the free-slot item are worked out, as both read the free slot
  // back.
  setFreeSlotStart(rxEndUs + nia.mapUpdateTime);
  const uint32_t cycleUs = getFreeSlotEnd() + evaluateTimeForUserPayloadToBeacon() +
                           evaluateTimeForTxSlotBeforeTimeReset() + evaluateTimeForTimeResetPackage_nia() + kCycleTailUs;
  const uint16_t wake = planTimeResetPeriod(cycleUs);
  // The period is planned in either case, but an unfrozen cycle announces no wake time.
  le_put16(buffer + kWakeAt, nia.frozenCycleMode ? wake : 0);

  bookTransmitter(tx);
  const uint8_t listLen = mfNIACycleActive() ? mfNIAWriteTransmitterList(buffer + kTxListAt) : kTxListSingle;
  // One byte is skipped for the mode: with a list of 8 the mode goes to byte 24 and the items
  // start at byte 25.
  NiaByteWriter w{buffer, static_cast<uint8_t>(kTxListAt + listLen + 1)};
  addExtensionItems(w);
  buffer[w.pos] = 0;  // the trailing byte that goes out with the frame
  // Written after the items, because addExtensionItems adds the extension bit to the mode.
  buffer[kTxListAt + listLen] = nia.timeResetMode;
  sendTimingsNeeded = true;
  timingsNIA.time_reset_interval_us = get_router_delay_between_time_reset_us();
  // The trailing byte has index w.pos, so counting from byte 1 this is also the length: bytes 1 to
  // 60 are 60 bytes.
  return w.pos;
}
