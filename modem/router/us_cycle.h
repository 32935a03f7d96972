// What the measurement cycles of the inverse and non-inverse systems share: the speed
// of sound and the conversions between distance and travel time, the correction of every
// received range, the nominal ultrasound frequencies, the 'V' and 'S' request frames,
// and the cycle bookkeeping (period between time resets, the cycle clock, the free slot,
// slot estimates, the rings of last ranges, inverse/non-inverse dispatchers).
// Main thread only.
//
// Travel times, receiver delays and corrected ranges are truncated toward zero, always
// through mathTruncToUint32 (Math/math_consts.h), so both cycles round alike.
#pragma once

#include <cstdint>

class Device;
struct tdevices_us_range_simple;

// ---- physics (single precision) ----------------------------------------------------
// Speed of sound in air in m/s at the given temperature in degrees Celsius.
float ultrasoundSpeedAir(float temperatureC);
// The speed at the configured air temperature (router settings).
float ultrasoundSpeedAirPreset();
// Travel time of the given distance in metres at the preset speed, in 10 us units.
uint32_t ultrasoundRangeTime_x10us(float distanceM);
// Options of ultrasoundRangeCorrection: the transmitter's radio chip type is known.
constexpr uint8_t US_RANGE_COR_CHIP_KNOWN = 0x01;
// A received range in mm corrected for the preset speed and the range offset; 0 stays 0,
// anything else is at least 1.
uint32_t ultrasoundRangeCorrection(uint32_t rangeMm, uint8_t options);

// ---- nominal frequencies and filter ids --------------------------------------------
constexpr uint8_t US_FREQ_NOMINAL_NUM = 9;
extern const uint16_t us_freq_nominal[US_FREQ_NOMINAL_NUM];
// Id of the nominal frequency nearest to freqHz (the lower id on a tie). Id 5, a 0 Hz
// placeholder, takes part like the others, so very low frequencies map to it.
uint8_t getUltrasoundFilterId(uint16_t freqHz);
// Numbers the eight real frequencies 0-7 by leaving id 5 out (5 and 6 both give 5).
uint8_t packFilterId(uint8_t filterId);

// ---- the 'V' (ultrasonic channels) and 'S' (range read) requests -------------------
constexpr uint8_t US_CHANS_MODE_OFF = 255;
constexpr uint8_t US_CYCLE_REQUEST_BUF = 5;  // byte 0 destination, 4 bytes handed over
constexpr uint8_t US_CYCLE_REQUEST_LEN = 4;
// Fill buffer[0..4] (destination, then the bytes handed over) and return the length
// handed over from byte 1; the range read returns 0 and writes nothing for no device.
uint8_t ultrasonic_chans_prepare_request(uint8_t address, uint8_t* buffer);
uint8_t router_read_range_prepare_request(const Device* device, uint8_t* buffer);
void ultrasonic_chans_set_mode(uint8_t mode);
uint8_t ultrasonic_chans_get_mode();
// Inverts the "channels request due" toggle and returns its new value.
bool ultrasonic_chans_setup_toggle_needed();
// Period between time resets in 100 us units while channel mode is on (250 ms).
constexpr uint32_t US_CHANS_PERIOD_X100US = 2500;
// The time-reset slot under channel mode: the period to use instead of the update-rate
// one, and whether this slot sends the 'V' request in place of the time reset (they
// alternate; never while the mode is off, and then the toggle does not move).
uint32_t ultrasonic_chans_period_x100us(uint32_t updateRatePeriodX100us);
bool ultrasonic_chans_slot_sends_request();

// ---- the time-reset requests ('q' inverse, 'Q' non-inverse) -------------------------
// Plan the cycle of the transmitter and build its time reset in buffer (byte 0 the
// destination, then the bytes handed over, up to 254); return the length handed over
// from byte 1, 0 when nothing is built (then nothing is sent).
uint8_t time_reset_prepare_request_ia(Device* transmitter, uint8_t* buffer);
uint8_t time_reset_prepare_request_nia(Device* transmitter, uint8_t* buffer);

// ---- cycle bookkeeping --------------------------------------------------------------
// The period in force: the local one, raised to the ulto time-reset interval while the
// multi-modem network's time reset is active. Pure form of the rule.
uint32_t routerDelayInForceUs(uint32_t localUs, bool ultoActive, uint32_t ultoIntervalUs);
void set_router_delay_between_time_reset_us(uint32_t periodUs);
uint32_t get_router_delay_between_time_reset_us();
uint32_t get_router_delay_between_time_reset_local_us();

void setCurrentMeasuringDistance(uint32_t metres);
uint32_t getCurrentMeasuringDistance();
void set_range_us_tx_address(uint8_t address);
uint8_t get_range_us_tx_address();

// The cycle clock: microseconds since the last time reset went on air (modulo 2^32);
// before the first time reset it counts microseconds of the monotonic clock.
uint32_t timer_sync_get();
// Moves the clock origin to the board's measure of when the time reset went on air
// (command 17), 100 us earlier for the read itself.
void set_time_reset_sync_time();

// End of the window in which the answers to the time reset arrive (cycle clock, us).
void set_time_reset_rx_end_time_us(uint32_t us);
bool timeResetDataReceivePeriod();

// The free slot: 500 us while disabled, else room for two 64-byte packets each way.
uint32_t freeSlotTime_us();
uint32_t setFreeSlotStart(uint32_t startUs);
uint32_t getFreeSlotStart();
uint32_t getFreeSlotEnd();
bool freeSlotsInFrozenMode();
bool freeSlotFinished();

// Slot kept free before the next time reset, and the slot of the user payload packets
// to the beacons, in microseconds.
uint32_t evaluateTimeForTxSlotBeforeTimeReset();
uint32_t evaluateTimeForUserPayloadToBeacon();
// Listen-before-talk correction of a slot length: none is known to be needed.
uint32_t radioTimeLBTCor(uint32_t us);

// Entry index modulo 16 of the host's ring of last ranges.
tdevices_us_range_simple get_last_us_range_item(uint8_t index);
// Empties both rings of last ranges (addresses to 0, ranges kept).
void clearLastUsRanges();

// Clears the module state (the in-process restart calls it again).
void us_cycle_init();

// ---- dispatchers by system ----------------------------------------------------------
// The inverse system's time-reset index; 0 in the non-inverse system.
uint8_t getTimeResetIndex();
uint8_t get_router_num_ranges_was_read();
// Ranges still to be read in this cycle.
uint8_t get_router_num_remained_ranges_to_read();
uint32_t getRangesMeasureCurrentLimitMeters();

// The non-inverse cycle: its planner, the time-reset builder and the counters the
// answers move.
#include "router/router_nia.h"
