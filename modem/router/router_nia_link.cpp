#include "router/router_nia_link.h"

// Placeholders until the multi-frequency cycle is built: the planner takes nothing and
// no cycle has had transmitters.
void mfNIASetCyclesAndFreqsNum(uint8_t /*cycles*/, uint8_t /*freqs*/) {}
uint8_t mfNIALastCycleTransmitter(uint8_t /*slot*/) { return 0; }

// Placeholders until the non-inverse cycle is built: no cycle plans receivers or a
// measuring distance.
uint8_t get_router_num_remained_ranges_to_read_nia() { return 0; }
uint32_t getRangesMeasureCurrentLimitMeters_nia() { return 0; }

// Placeholder until the multi-frequency cycle is built: no cycle has frequencies to
// match the items with, so none is applied.
void mfNIARangeItemsContinue(Device* /*receiver*/, const uint8_t* /*items*/, uint8_t /*count*/) {}
