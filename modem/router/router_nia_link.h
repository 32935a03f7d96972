// What the router asks of the multi-frequency measurement cycle. Its module replaces
// these bodies when it lands.
#pragma once

#include <cstdint>

constexpr uint8_t MF_NIA_TX_SLOTS = 9;

// Hands the multi-frequency planner its number of cycles and of frequencies.
void mfNIASetCyclesAndFreqsNum(uint8_t cycles, uint8_t freqs);
// Address of transmitter slot `slot` (0..8) of the last multi-frequency cycle; 0 = none.
uint8_t mfNIALastCycleTransmitter(uint8_t slot);
