/*
 * Holds the timing state and arithmetic that both measurement systems use for a cycle. The period
 * between time resets is kept twice, as set locally and as in force with the ulto network. The
 * cycle clock counts from an origin that set_time_reset_sync_time moves, and the receive window
 * and the free slot are compared against that clock, so their limits must be given relative to the
 * same time reset. Distances, travel times and received ranges are converted with the speed of
 * sound at the configured temperature. Questions that depend on the system are passed to the
 * inverse or non-inverse planner.
 */
#include "router/us_cycle.h"

#include <cmath>
#include <cstdlib>

#include "Device/device.h"
#include "Math/math_consts.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "protocols/pi2mboard.h"
#include "router/router.h"
#include "router/router_ia.h"
#include "router/ulto_network.h"
#include "soft_functions/cc_radio.h"
#include "soft_functions/cflash.h"

// The position in this table is the filter id, so the 0 Hz entry has to stay to keep ids 6 to 8 on
// their frequencies.
const uint16_t us_freq_nominal[US_FREQ_NOMINAL_NUM] = {19000, 25000, 31000, 37000, 45000, 0, 22000, 28000, 34000};

namespace {
constexpr float kSpeedRefMps = 343.0f;       // the speed the beacons' raw ranges assume
constexpr float kNiaChipOffsetMm = 70.0f;    // known-chip receivers of the non-inverse system
constexpr uint8_t kFuncRangeRead = 83;       // 'S'
constexpr uint8_t kFuncUsChannels = 86;      // 'V'
constexpr uint8_t kPlaceholderFilterId = 5;  // the 0 Hz entry
constexpr uint32_t kFreeSlotDisabledUs = 500;
constexpr uint8_t kFreeSlotPacketLen = 64;
constexpr uint32_t kFreeSlotPacketGapUs = 2000;
constexpr uint8_t kTxSlotPacketLen = 43;
constexpr uint32_t kTxSlotMarginUs = 13200;
constexpr uint32_t kTxSlotMarginBoostUs = 1200;
constexpr uint32_t kTxSlotResiliencyUs = 15000;
constexpr uint8_t kUserPayloadPacketLen = 57;
constexpr uint32_t kUserPayloadGapUs = 3000;
constexpr uint8_t kUserPayloadNumMask = 0x1F;
constexpr uint32_t kSyncReadLeadUs = 100;  // the command 17 read itself

uint8_t usChannelsMode = US_CHANS_MODE_OFF;
bool usChannelsSetupNeeded = false;
// The period as requested locally; the next variable holds it after the ulto rule is applied.
uint32_t delayBetweenTimeResetLocalUs = 0;
uint32_t delayBetweenTimeResetUs = 0;
uint32_t currentUsoundMeasuringDistance = 0;
uint8_t rangeUsTxAddress = 0;
double zeroSyncTimeSec = 0.0;
uint32_t freeSlotStartTimeUs = 0;
uint32_t freeSlotEndTimeUs = 0;
uint32_t rxEndTimeUs = 0;
}  // namespace

// ---- physics ---------------------------------------------------------------------------

float ultrasoundSpeedAir(float temperatureC) { return 331.3f + 0.606f * temperatureC; }

float ultrasoundSpeedAirPreset() {
  return ultrasoundSpeedAir(static_cast<float>(saveable_data_cflash.router_saveable.temperature_air_minus23) + 23.0f);
}

// 100000 is the number of 10 us units in a second. At 23 degrees 10 m gives 2896.
uint32_t ultrasoundRangeTime_x10us(float distanceM) {
  return mathTruncToUint32(100000.0f / ultrasoundSpeedAirPreset() * distanceM);
}

// Scales the raw range by the ratio of the preset speed to 343 m/s and adds the configured offset.
// At 23 degrees with a zero offset, 1000 mm becomes 1006.
uint32_t ultrasoundRangeCorrection(uint32_t rangeMm, uint8_t options) {
  if (rangeMm == 0) return 0;
  float r = static_cast<float>(saveable_data_cflash.router_saveable.distance_param_a) +
            ultrasoundSpeedAirPreset() / kSpeedRefMps * static_cast<float>(rangeMm);
  if (!isInverseSystem() && (options & US_RANGE_COR_CHIP_KNOWN)) r -= kNiaChipOffsetMm;
  const uint32_t mm = mathTruncToUint32(r);
  // Zero stands for no range, so a range that was received must not be corrected down to it.
  return mm < 1 ? 1 : mm;
}

// ---- frequencies -------------------------------------------------------------------------

uint8_t getUltrasoundFilterId(uint16_t freqHz) {
  uint8_t best = 0;
  int bestDiff = std::abs(static_cast<int>(freqHz) - us_freq_nominal[0]);
  for (uint8_t id = 1; id < US_FREQ_NOMINAL_NUM; id++) {
    const int diff = std::abs(static_cast<int>(freqHz) - us_freq_nominal[id]);
    // The strict comparison keeps the lower id on a tie. 9400 Hz is nearer to 0 than to 19000 and
    // gives id 5, while 9500 Hz is a tie and stays at id 0.
    if (diff < bestDiff) {
      best = id;
      bestDiff = diff;
    }
  }
  return best;
}

// Ids above the placeholder move down by one: 6 becomes 5 and 8 becomes 7.
uint8_t packFilterId(uint8_t filterId) {
  return filterId > kPlaceholderFilterId ? static_cast<uint8_t>(filterId - 1) : filterId;
}

// ---- requests ----------------------------------------------------------------------------

uint8_t ultrasonic_chans_prepare_request(uint8_t address, uint8_t* buffer) {
  buffer[0] = 0;  // broadcast
  buffer[1] = kFuncUsChannels;
  buffer[2] = address;
  buffer[3] = usChannelsMode;
  buffer[4] = static_cast<uint8_t>(~usChannelsMode);
  // The length leaves out the destination in byte 0, so five bytes are written and four are
  // counted.
  return US_CYCLE_REQUEST_LEN;
}

uint8_t router_read_range_prepare_request(const Device* device, uint8_t* buffer) {
  if (!device) return 0;
  const uint8_t tx = device->us_range_read_address_saved;
  // Address 0 means no transmitter is saved and is not looked up. Byte 3 is then 0, as it is for
  // an address missing from the device list.
  const Device* transmitter = tx != 0 ? router.findDevice(tx) : nullptr;
  buffer[0] = device->address;
  buffer[1] = kFuncRangeRead;
  buffer[2] = tx;
  buffer[3] = (transmitter && transmitter->isNimbet()) ? 1 : 0;
  buffer[4] = 0;
  return US_CYCLE_REQUEST_LEN;
}

void ultrasonic_chans_set_mode(uint8_t mode) { usChannelsMode = mode; }
uint8_t ultrasonic_chans_get_mode() { return usChannelsMode; }

// Each call moves the toggle, so it must be called once per slot. After us_cycle_init the first
// call returns true.
bool ultrasonic_chans_setup_toggle_needed() {
  usChannelsSetupNeeded = !usChannelsSetupNeeded;
  return usChannelsSetupNeeded;
}

uint32_t ultrasonic_chans_period_x100us(uint32_t updateRatePeriodX100us) {
  return usChannelsMode != US_CHANS_MODE_OFF ? US_CHANS_PERIOD_X100US : updateRatePeriodX100us;
}

bool ultrasonic_chans_slot_sends_request() {
  return usChannelsMode != US_CHANS_MODE_OFF && ultrasonic_chans_setup_toggle_needed();
}

// ---- period, measuring distance, transmitter --------------------------------------------

uint32_t routerDelayInForceUs(uint32_t localUs, bool ultoActive, uint32_t ultoIntervalUs) {
  // With a local period of 100000 us and an active interval of 250000 us the result is 250000; a
  // shorter interval leaves the local period alone.
  return (ultoActive && ultoIntervalUs > localUs) ? ultoIntervalUs : localUs;
}

// The ulto state is sampled here, so a network time reset that starts or ends later changes the
// period in force at the next call.
void set_router_delay_between_time_reset_us(uint32_t periodUs) {
  delayBetweenTimeResetLocalUs = periodUs;
  delayBetweenTimeResetUs = routerDelayInForceUs(periodUs, ulto_time_reset_active(), ulto_time_reset_interval_us());
}

uint32_t get_router_delay_between_time_reset_us() { return delayBetweenTimeResetUs; }
uint32_t get_router_delay_between_time_reset_local_us() { return delayBetweenTimeResetLocalUs; }

void setCurrentMeasuringDistance(uint32_t metres) { currentUsoundMeasuringDistance = metres; }
uint32_t getCurrentMeasuringDistance() { return currentUsoundMeasuringDistance; }
void set_range_us_tx_address(uint8_t address) { rangeUsTxAddress = address; }
uint8_t get_range_us_tx_address() { return rangeUsTxAddress; }

// ---- cycle clock -------------------------------------------------------------------------

uint32_t timer_sync_get() {
  const double us = (getCurrentTimeSec() - zeroSyncTimeSec) * 1e6;
  if (!std::isfinite(us)) return 0;
  // Converting a double outside the 32-bit range to uint32_t is undefined, so the value is first
  // reduced modulo 2^32. fmod keeps the sign, hence the addition below: -1 becomes 4294967295.
  double wrapped = std::fmod(std::floor(us), 4294967296.0);
  if (wrapped < 0.0) wrapped += 4294967296.0;
  return static_cast<uint32_t>(wrapped);
}

// The local time is taken after the board has answered, and the board's count is subtracted from
// it. If the board reports 5000 us, the origin lies 5100 us in the past and timer_sync_get
// continues from about 5100.
void set_time_reset_sync_time() {
  const uint32_t sinceUs = pi2m_timer_sync_get();
  zeroSyncTimeSec = getCurrentTimeSec() - (static_cast<double>(sinceUs) + kSyncReadLeadUs) / 1e6;
}

void set_time_reset_rx_end_time_us(uint32_t us) { rxEndTimeUs = us; }
bool timeResetDataReceivePeriod() { return timer_sync_get() < rxEndTimeUs; }

// ---- free slot and slot estimates ----------------------------------------------------------

uint32_t freeSlotTime_us() {
  if (router.isFreeSlotDisabled()) return kFreeSlotDisabledUs;
  return 2 * (ccRadioEvaluateTimeForPackage(kFreeSlotPacketLen) + kFreeSlotPacketGapUs);
}

// Fixes both ends of the slot at once. A later change of the disabled setting does not move an end
// already stored.
uint32_t setFreeSlotStart(uint32_t startUs) {
  const uint32_t len = freeSlotTime_us();
  freeSlotStartTimeUs = startUs;
  freeSlotEndTimeUs = startUs + len;
  return len;
}

uint32_t getFreeSlotStart() { return freeSlotStartTimeUs; }
uint32_t getFreeSlotEnd() { return freeSlotEndTimeUs; }

// Both ends belong to the slot, and freeSlotFinished turns true just after the end. Before the
// start both functions return false.
bool freeSlotsInFrozenMode() {
  const uint32_t now = timer_sync_get();
  return now >= freeSlotStartTimeUs && now <= freeSlotEndTimeUs;
}

bool freeSlotFinished() { return timer_sync_get() > freeSlotEndTimeUs; }

uint32_t radioTimeLBTCor(uint32_t us) { return us; }

// One 43-byte packet plus a margin, which drops from 13200 to 1200 us under update rate boost.
// Resiliency mode adds 15000 us in either case.
uint32_t evaluateTimeForTxSlotBeforeTimeReset() {
  const uint32_t margin = router.isUpdateRateBoost() ? kTxSlotMarginBoostUs : kTxSlotMarginUs;
  uint32_t us = ccRadioEvaluateTimeForPackage(kTxSlotPacketLen) + margin;
  if (router.resiliency_mode_active()) us += kTxSlotResiliencyUs;
  return radioTimeLBTCor(us);
}

// The low five bits of the setting are the packet count, 0 to 31. A count of 0 reserves no time at
// all.
uint32_t evaluateTimeForUserPayloadToBeacon() {
  const uint32_t n = saveable_data_cflash.mode_saveable.userPayloadPacketsToDeviceNum & kUserPayloadNumMask;
  if (n == 0) return 0;
  return radioTimeLBTCor(n * (ccRadioEvaluateTimeForPackage(kUserPayloadPacketLen) + kUserPayloadGapUs));
}

// ---- rings of last ranges ------------------------------------------------------------------

tdevices_us_range_simple get_last_us_range_item(uint8_t index) {
  return router.router_last_us_ranges_pc[index % LAST_US_RANGES_RING];
}

void clearLastUsRanges() {
  for (uint8_t i = 0; i < LAST_US_RANGES_RING; i++) {
    router.router_last_us_ranges_pc[i].rx_adr = router.router_last_us_ranges_pc[i].tx_adr = 0;
    router.router_last_us_ranges_stream[i].rx_adr = router.router_last_us_ranges_stream[i].tx_adr = 0;
  }
}

// Resets the variables of this module but not the rings of last ranges, which belong to the router
// and are emptied by clearLastUsRanges. With the origin at 0 the cycle clock follows the monotonic
// clock again.
void us_cycle_init() {
  usChannelsMode = US_CHANS_MODE_OFF;
  usChannelsSetupNeeded = false;
  delayBetweenTimeResetLocalUs = delayBetweenTimeResetUs = 0;
  currentUsoundMeasuringDistance = 0;
  rangeUsTxAddress = 0;
  zeroSyncTimeSec = 0.0;
  freeSlotStartTimeUs = freeSlotEndTimeUs = 0;
  rxEndTimeUs = 0;
}

// ---- dispatchers -------------------------------------------------------------------------

uint8_t getTimeResetIndex() { return isInverseSystem() ? getTimeResetIndex_ia() : 0; }

uint8_t get_router_num_ranges_was_read() {
  return isInverseSystem() ? get_router_num_ranges_was_read_ia() : get_router_num_ranges_was_read_nia();
}

uint8_t get_router_num_remained_ranges_to_read() {
  return isInverseSystem() ? get_router_num_remained_ranges_to_read_ia() : get_router_num_remained_ranges_to_read_nia();
}

uint32_t getRangesMeasureCurrentLimitMeters() {
  return isInverseSystem() ? getRangesMeasureCurrentLimitMeters_ia() : getRangesMeasureCurrentLimitMeters_nia();
}

