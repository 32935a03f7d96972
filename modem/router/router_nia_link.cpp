#include "router/router_nia_link.h"

// Placeholders until the multi-frequency cycle is built: the planner takes nothing and
// no cycle has had transmitters.
void mfNIASetCyclesAndFreqsNum(uint8_t /*cycles*/, uint8_t /*freqs*/) {}
uint8_t mfNIALastCycleTransmitter(uint8_t /*slot*/) { return 0; }
