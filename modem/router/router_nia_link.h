// What the router asks of the multi-frequency measurement cycle. Its module replaces
// these bodies when it lands.
#pragma once

#include <cstdint>

constexpr uint8_t MF_NIA_TX_SLOTS = 9;

// Hands the multi-frequency planner its number of cycles and of frequencies.
void mfNIASetCyclesAndFreqsNum(uint8_t cycles, uint8_t freqs);
// Address of transmitter slot `slot` (0..8) of the last multi-frequency cycle; 0 = none.
uint8_t mfNIALastCycleTransmitter(uint8_t slot);
// Number of ultrasound frequencies of the multi-frequency cycle in use.
uint8_t mfNia_getFnum();
// This multi-frequency cycle's transmitter on the filter id (0 none).
uint8_t mfNIATxAddress(uint8_t filterId);
// The packed frequency id is in this cycle's frequency mask.
bool mfNIAFreqRequested(uint8_t packedId);
// The packed id of the n-th set bit of the frequency mask from bit 0; 255 none.
uint8_t mfNIAFreqIdByIndex(uint8_t n);
