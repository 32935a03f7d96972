#include "router/router_nia_link.h"

// Placeholders until the multi-frequency cycle is built: the planner takes nothing and
// no cycle has had transmitters.
void mfNIASetCyclesAndFreqsNum(uint8_t /*cycles*/, uint8_t /*freqs*/) {}
uint8_t mfNIALastCycleTransmitter(uint8_t /*slot*/) { return 0; }
uint8_t mfNia_getFnum() { return 0; }
uint8_t mfNIATxAddress(uint8_t /*filterId*/) { return 0; }
bool mfNIAFreqRequested(uint8_t /*packedId*/) { return false; }
uint8_t mfNIAFreqIdByIndex(uint8_t /*n*/) { return 255; }
