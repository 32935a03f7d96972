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
