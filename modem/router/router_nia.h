// The non-inverse measurement cycle, single frequency: planning one cycle (who
// transmits, who receives in which slot, the measuring distance, the wait, the free
// slot and the period), the time-reset request that announces it, the counters the
// receivers' answers move, the transmitter's own answers and the cycle's timing record.
// Main thread only.
#pragma once

#include <cstdint>

class Device;
class MobileDevice;

// Timing of one cycle, kept for the cycle being planned and for the one before.
struct TimeResetTimingsNIA {
  uint32_t time_reset_interval_us = 0;         // period in force after planning
  uint32_t ultrasound_wait_x10us = 0;          // time reset to the first receiver slot
  uint32_t ultrasound_rx_time1Slot_x10us = 0;  // one receiver slot
  uint32_t ultrasound_rx_nslots = 0;
  uint32_t timeLocationTxBegin = 0;  // location transmit window (nothing sets it yet)
  uint32_t timeLocationTxEnd = 0;
  uint32_t timeOfFlight = 0;           // travel time over the measuring distance, us
  uint32_t calcTime = 0;               // receivers' measuring and calculation time, us
  uint32_t rxReplyPacketSizeEval = 0;  // air time of one answer, us
};

extern TimeResetTimingsNIA timingsNIA;
extern TimeResetTimingsNIA timingsNIAPrev;

// The time-reset frame: byte 0 the destination (0), the frame from byte 1 on. The
// builder writes at most this many bytes.
constexpr uint8_t TIME_RESET_NIA_BUF = 80;  // 30 receivers and eight transmitters fit
constexpr uint8_t TIME_RESET_NIA_FUNCTION = 81;  // 'Q'
// The largest measuring distance byte 3 can carry (seven bits of metres).
constexpr uint32_t TIME_RESET_NIA_MAX_R_M = 127;
// Receivers a single-frequency cycle lists: six in the frame, three in item 24.
constexpr uint8_t NIA_RX_IN_FRAME = 6;
constexpr uint8_t NIA_RX_MAX = 9;
// The timing record's sizes (bytes) and the buffer fillTimingsNIA needs.
constexpr uint8_t TIMINGS_NIA_SIZE = 93;
constexpr uint8_t TIMINGS_NIA_SIZE_MOBILE = 98;

// Plans the cycle of this transmitter (null: nobody) and builds its request into
// buffer (TIME_RESET_NIA_BUF bytes); returns the length to hand over from byte 1, 0
// for a null transmitter.
uint8_t time_reset_prepare_request_nia(Device* transmitter, uint8_t* buffer);

// ---- the parts of the planning, for the cycle's own tests ---------------------------
// Receivers of a frozen cycle into rx (NIA_RX_IN_FRAME addresses, 0 empty) and the
// extension list; returns the number of slots.
uint8_t add_time_reset_beacons_list(Device* transmitter, uint8_t* rx);
uint8_t addBuildSubmapBeacons(Device* transmitter, uint8_t* rx);
uint8_t add_tracking_beacons(Device* transmitter, uint8_t* rx);
// A mobile beacon that searches for a submap anywhere (router settings allow it).
bool isSearchSubmapMode(const Device* transmitter);
// Measuring distance of a frozen cycle, metres, capped by the map's range scale.
uint32_t calcRxRangeFrozen(Device* transmitter);
// Receivers' calculation delay for r metres, 10-us units (also sets timeOfFlight and
// calcTime of the cycle).
uint32_t evaluateReceiverCalcDelay(uint32_t metres);
// Fills bytes 12-15 for `slots` receiver slots after the wait; returns the end of the
// receiver slots in 10-us units.
uint32_t router_add_receivers_timings(uint8_t slots, uint8_t* bytes12);
// Next-wake field of a period in us (bytes 4-5): 100-us units from 10 ms to 6.5 s,
// 65000 + 100-ms units above, 0 below; roundedUs is the period the field stands for.
uint16_t timeResetNextWakeCode(uint32_t periodUs, uint32_t* roundedUs);
// The period until the next time reset: at least the cycle length (the whole cycle
// with the fastest update rate), rounded as bytes 4-5 code it; returns that code.
uint16_t planTimeResetPeriod(uint32_t cycleUs);
// The measurement-mode byte of item 28; a host measurement request adds bit 7 once.
uint8_t timeResetMeasurementModeItem(uint8_t mode);
// Air time of the 28-byte time-reset request, us.
uint32_t evaluateTimeForTimeResetPackage_nia();
void setLocationTransmitTime(uint32_t begin, uint32_t end);
// One more radio request for the device; a radio failure when it still waits for the
// answer to the previous time reset, else its failure mark is cleared.
void router_count_failed_time_resets(Device* dev);

// ---- counters the answers move, and readers -------------------------------------------
// A receiver answered (rangeGood: with a range): it no longer waits, a good range is
// counted, and one range fewer remains to be read.
void router_range_read_successful_nia(Device* receiver, bool rangeGood);
// Moves the count of good ranges to the previous count and starts it again.
void clear_router_num_ranges_was_read_nia();
uint8_t get_router_num_ranges_was_read_nia();
uint8_t get_router_num_ranges_was_read_prev_nia();
uint8_t get_router_num_remained_ranges_to_read_nia();
uint32_t getRangesMeasureCurrentLimitMeters_nia();
bool isUpdateSubmapMode_NIA();
// Receivers beyond the sixth of the cycle (count, then addresses).
uint8_t router_nia_extra_rx_count();
uint8_t router_nia_extra_rx(uint8_t index);
uint8_t router_nia_time_reset_cycle();

// ---- the answers of the cycle ---------------------------------------------------------
// The transmitter answered the time reset.
void time_reset_process_answer_nia(Device* transmitter);
// Position answer of a mobile beacon with its own position source (function 102,
// checked by the caller to be 18 bytes): x, y, z int32 mm at bytes 4-15.
void time_reset_process_IMU_pos_answer_nia(MobileDevice* mobile, const uint8_t* frame);

// Writes the timing record (at least TIMINGS_NIA_SIZE_MOBILE bytes); returns its length.
uint8_t fillTimingsNIA(uint8_t* buffer);

// Start-up and in-process restart: the cycle's state as in a fresh program.
void router_nia_init();
