// The inverse-system measurement cycle: the stationary beacons emit, the mobile beacons
// listen, compute their own positions and report them. This module keeps the cycle's
// timing record, builds the time-reset request (function 113) with its answer list,
// books who must answer, processes the mobiles', the listening beacon's and the
// position answers, and writes the timing diagnostics record. Main thread only.
#pragma once

#include <cstdint>

class Device;
class MobileDevice;

// Timing of the cycle in force, in 10-us units.
struct TimeResetTimingIa {
  int32_t beaconsReplyStartTime_x10us = 0;  // first beacon slot after the time reset
  int32_t beaconReplyTime_x10us = 0;        // one beacon slot
  int32_t nimbetsReplyStartTime_x10us = 0;  // first mobile slot
  int32_t nimbetsReplyTime_x10us = 0;       // one mobile slot
  int32_t timeForNimbetStream_x10us = 0;    // longest serial stream of a mobile per cycle
  int32_t rangeTime_x10us = 0;              // ultrasound travel over the measuring distance
  int32_t nimbetPacket_x10us = 0;           // air time of one mobile answer with its payload
  int32_t owlPacket_x10us = 0;              // air time of one beacon answer
  bool operator==(const TimeResetTimingIa& o) const;
  bool operator!=(const TimeResetTimingIa& o) const { return !(*this == o); }
};

// The record in force.
extern TimeResetTimingIa timeResetTiming;

// The mobiles that answer a time reset: an array of up to 32 addresses, or a 256-bit
// mask when more than 32 answers per cycle are configured.
constexpr uint8_t NIMBETS_LIST_ARRAY_MAX = 32;
constexpr uint8_t NIMBETS_LIST_MASK_BYTES = 32;
struct NimbetsList {
  uint8_t mode = 0;  // 0 array, 1 mask
  uint8_t count = 0;
  uint8_t addresses[NIMBETS_LIST_ARRAY_MAX] = {};
  uint8_t mask[NIMBETS_LIST_MASK_BYTES] = {};
  bool contains(uint8_t address) const;
};
extern NimbetsList trAnswerNimbetsList;

// The stationary beacon that listens in this cycle (address 0: none) and the packed
// filter ids of the transmitters it must hear.
struct OwlSubmapMeasurement {
  uint8_t address = 0;
  uint8_t freq_id_mask = 0;
};

constexpr uint8_t TIME_RESET_IA_FUNCTION = 0x71;
// The builder writes at most this many bytes into the master buffer.
constexpr uint8_t TIME_RESET_IA_BUF = 128;
// The largest measuring distance byte 3 carries (seven bits of metres).
constexpr uint32_t TIME_RESET_IA_MAX_R_M = 127;
// Length of the timing diagnostics record.
constexpr uint8_t TIMINGS_IA_SIZE = 97;

// ---- timing ----------------------------------------------------------------------------
// Recomputes the record in force; when it changed and updateSchedules is set the reply
// schedules are planned again.
void calcTimeResetTiming_ia(bool updateSchedules);
TimeResetTimingIa getTimeResetTiming_ia();
// Cycle length in us. For the record in force (timeResetTiming itself) the free slot is
// placed where the mobile slots and the stream end; any other record only counts it.
uint32_t calcCurCycleTime(const TimeResetTimingIa& timing);
// Measuring distance of the cycle in metres.
uint32_t calcMeasurementDistance();
// The mobiles' calculation delay after the time reset, 10-us units.
uint32_t evaluateReceiverCalcDelay(bool imuProcessing, bool selfPaired, uint32_t travelX10us);
// A mobile's serial stream output per cycle from its control bytes 1, 2, 4 and 5,
// 10-us units.
uint32_t calcStreamTime(uint8_t control1, uint8_t control2, uint8_t control4, uint8_t control5);
// A setting the timing depends on has changed: recompute before the next time reset.
void calcTimeResetTimingNeeded();
// The device acts as a mobile in this cycle: a mobile beacon, or during a manual
// distance measurement any device but the measured one.
bool isNimbetCurrently(const Device* dev);
// End of the mobile slots after the time reset, 10-us units.
uint32_t getNimbetsReplyEndTime_x10us();
// Air time of the request being built (12 + extra bytes), us.
uint32_t evaluateTimeForTimeResetPackage_ia();

// ---- request, answer list and booking ---------------------------------------------------
// Plans the cycle and builds its request into buffer (TIME_RESET_IA_BUF bytes, byte 0
// the destination); returns the length handed over from byte 1.
uint8_t time_reset_prepare_request_ia(Device* transmitter, uint8_t* buffer);
// Builds this cycle's answer list (and the listening beacon).
void addAnswerNimbetsList();
void addNimbetToAnswer(Device* dev);
// Books the answers of the previous frozen cycle and marks who answers the coming one.
void router_count_failed_time_resets_frozen();
OwlSubmapMeasurement getOwlSubmapMeasurement_ia();
uint8_t getNumNimbetsInCurrentCycle_ia();
uint8_t getMaxNimbetsNum_ia();
// A dual-radio beacon is among this cycle's answering devices.
bool anyNimbetDualRadio();
// The device of a running submap temperature measurement (null: none).
void setTemperatureMeasureDevice(Device* device, uint8_t submapId);

// ---- counters ----------------------------------------------------------------------------
uint8_t getTimeResetIndex_ia();
uint8_t get_router_num_ranges_was_read_ia();
uint8_t get_router_num_remained_ranges_to_read_ia();
void clear_router_num_ranges_was_read_ia();
// A transmitter was heard (rangeGood: with a range): a good range is counted and one
// fewer remains to be read.
void router_range_read_successful_ia(Device* transmitter, bool rangeGood);
uint32_t getRangesMeasureCurrentLimitMeters_ia();
// How far the devices' answers drifted from their slots, us (reported by the mobiles).
int32_t answerTimeMismatch_us_ia();
void setAnswerTimeMismatch_us_ia(int32_t us);

// ---- answers -------------------------------------------------------------------------------
// The device answered its time reset: its waiting flag is cleared.
void confirmDeviceTimeResetReply_ia(Device* device);
// A 113 answer from the device is long enough for what it holds: the six range entries,
// and from a mobile what its flags announce (size with the CRC).
bool nimbetAnswerFits_ia(const Device* device, const uint8_t* frame, uint16_t size);
// Function 113 from a mobile or the listening beacon: frame as received, size with the
// CRC, flags its byte 2. Returns 0 processed, 3 refused (too short for what it holds).
uint8_t time_reset_process_nimbet_answer_ia(Device* device, const uint8_t* frame, uint8_t flags, uint16_t size);
// The listening beacon's six (frequency code, range) entries from byte 23.
void time_reset_process_build_map_owl_answer(Device* listener, const uint8_t* frame);
// Takes the mobile's reported position (x, y, z at bytes 11-22).
void updateNimbetPosFromBuffer(MobileDevice* mobile, const uint8_t* frame, uint8_t quality, bool hardHandover,
                               bool notToHost);
// Function 102 (18 bytes, checked by the caller): x, y, z int32 mm at bytes 4-15.
void time_reset_process_IMU_pos_answer_ia(MobileDevice* mobile, const uint8_t* frame);

// The timing diagnostics record (at least TIMINGS_IA_SIZE bytes); returns its length.
uint8_t fillTimingsIA(uint8_t* buffer);

// Start-up and in-process restart.
void router_ia_init();
