// What the cycle helpers ask of the inverse-system measurement cycle. The cycle module
// replaces these bodies when it lands.
#pragma once

#include <cstdint>

class MobileDevice;

// The cycle index, one step per time reset.
uint8_t getTimeResetIndex_ia();
// Good ranges read in this cycle, and ranges still to read.
uint8_t get_router_num_ranges_was_read_ia();
uint8_t get_router_num_remained_ranges_to_read_ia();
// Measuring distance of the cycle in metres.
uint32_t getRangesMeasureCurrentLimitMeters_ia();
// The position a mobile beacon with its own position source reports (function 102),
// x, y, z int32 mm at bytes 4-15 of the 18-byte frame.
void time_reset_process_IMU_pos_answer_ia(MobileDevice* mobile, const uint8_t* frame);
// How far the devices' answers drifted from their slots in the last cycle, in us.
int32_t answerTimeMismatch_us_ia();
// Keeps the mismatch a device reported in its telemetry (case 7).
void setAnswerTimeMismatch_us_ia(int32_t us);

class Device;
// The device answered its time reset: its waiting-for-answer flag is cleared.
void confirmDeviceTimeResetReply_ia(Device* device);
// A mobile beacon's answer to the inverse time reset (function 113): frame as received,
// size with the CRC, flags its byte 2.
void time_reset_process_nimbet_answer_ia(Device* device, const uint8_t* frame, uint8_t flags, uint16_t size);
// Zeroes the count of good ranges read in this cycle.
void clear_router_num_ranges_was_read_ia();
// A setting the inverse cycle's timing depends on has changed: the timing is planned
// again before the next time reset.
void calcTimeResetTimingNeeded();
