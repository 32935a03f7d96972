// Measurement cycle helpers shared by the inverse and non-inverse systems.
#pragma once

#include <cstdint>

// The inverse system's time-reset index; 0 in the non-inverse system.
uint8_t getTimeResetIndex();

class Device;
// Good ranges read in this non-inverse cycle and in the previous one. Placeholder
// counters until the non-inverse cycle is built: the answer handling counts with
// router_range_read_successful_nia and a new cycle moves the count on with
// clear_router_num_ranges_was_read_nia.
uint8_t get_router_num_ranges_was_read_nia();
uint8_t get_router_num_ranges_was_read_prev_nia();
void router_range_read_successful_nia(Device* receiver, bool rangeGood);
void clear_router_num_ranges_was_read_nia();

// The period between time resets in force, in microseconds.
uint32_t get_router_delay_between_time_reset_us();

// Ranges still to be read in this cycle.
uint8_t get_router_num_remained_ranges_to_read();
// True while the answers to the last time reset are being received.
bool timeResetDataReceivePeriod();
// Measuring distance of the current non-inverse cycle, metres (set by the cycle).
extern uint32_t currentUsoundMeasuringDistance;
