// What the router asks of the non-inverse and multi-frequency measurement cycle. The
// cycle module replaces these bodies when it lands.
#pragma once

#include <cstdint>

constexpr uint8_t MF_NIA_TX_SLOTS = 9;

// Hands the multi-frequency planner its number of cycles and of frequencies.
void mfNIASetCyclesAndFreqsNum(uint8_t cycles, uint8_t freqs);
// Address of transmitter slot `slot` (0..8) of the last multi-frequency cycle; 0 = none.
uint8_t mfNIALastCycleTransmitter(uint8_t slot);
// Ranges still to read in this non-inverse cycle.
uint8_t get_router_num_remained_ranges_to_read_nia();
// Measuring distance of the cycle in metres.
uint32_t getRangesMeasureCurrentLimitMeters_nia();

class Device;
// The items of a multi-frequency range result's second part (function 84, 9 bytes
// each): the walk over this cycle's frequencies goes on where the first part ended.
void mfNIARangeItemsContinue(Device* receiver, const uint8_t* items, uint8_t count);
