// The multi-frequency measurement cycle: with one ultrasound frequency per mobile
// beacon, several mobiles emit in the same cycle. This module picks this cycle's
// transmitters (one per frequency, or every awake mobile in total emission), keeps
// them by filter id, and writes the transmitter list of the time-reset request:
// bytes 16-17 the transmitter slot, byte 18 the frequency mask, from byte 19 the
// transmitters by ascending filter id and after them the search-submap mask.
// Main thread only.
#pragma once

#include <cstdint>

// Filter ids 0..8: the transmitters of a cycle are kept by filter id.
constexpr uint8_t MF_NIA_TX_SLOTS = 9;
// Receivers a multi-frequency cycle may list (six in the frame, the rest in item 24).
constexpr uint8_t MF_NIA_RX_MAX = 30;
// Slots a mobile searching for a submap adds to the cycle.
constexpr uint8_t MF_NIA_SEARCH_SLOTS = 6;

// The router's planning hands over the number of cycles (mobiles on the busiest
// frequency) and of frequencies in use among all mobiles.
void mfNIASetCyclesAndFreqsNum(uint8_t cycles, uint8_t freqs);
uint8_t mfNIA_time_reset_cycles_num();
uint8_t mfNIA_max_freq_num();

// Starts a cycle's plan: active is true for a frozen cycle in multi-frequency mode.
// Clears the last cycle's transmitters.
void mfNIABeginCycle(bool active);
// This cycle is a frozen multi-frequency one (set by mfNIABeginCycle).
bool mfNIACycleActive();

// Picks this cycle's transmitters for the cycle number time_reset_cycle modulo the
// number of cycles; returns the extra receiver slots (six per searching mobile).
uint8_t prepare_MFNIA_NimbetsList(uint8_t timeResetCycle);
uint8_t prepare_MFNIA_NimbetsList_4cycle(uint8_t cycle);
// Writes the frequency mask, the transmitters and the search-submap mask from byte
// 18 of the frame (list = frame + 16; bytes 16-17 are the caller's); returns the list
// length L = frequencies in use + 4.
uint8_t mfNIAWriteTransmitterList(uint8_t* list);
// Transmitter slot of the cycle in bytes 16-17 of the list (us, written in 10-us units);
// returns what the slot adds to the map update time for all the cycle's transmitters.
uint32_t router_add_transmitter_timings(uint32_t slotUs, uint8_t* list);

// Measuring distance of the cycle, metres: the farthest any of its transmitters must
// carry (in total emission every awake mobile's).
uint32_t mfNIACycleRange();

// Every mobile that emits in this cycle is booked as waiting for its answer to the
// time reset (its failed time resets counted first).
void mfNIABookTransmitters();

// Number of frequencies in use in this cycle.
uint8_t mfNia_getFnum();
// This cycle's transmitter on the filter id (0 none, also for ids of 9 and more).
uint8_t mfNIATxAddress(uint8_t filterId);
uint8_t getLastTxAddress(uint8_t filterId);
// The packed frequency id is in this cycle's frequency mask (false for 8 and more).
bool mfNIAFreqRequested(uint8_t packedId);
// The packed id of the n-th set bit of the frequency mask counted from bit 0; 255 none.
uint8_t mfNIAFreqIdByIndex(uint8_t n);
uint8_t mfNIATxFreqMask();
uint8_t mfNIASearchMask();

// Start-up and in-process restart.
void mfNIA_init();
