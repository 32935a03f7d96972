#include "dev_functions/oscill_host_link.h"

bool oscillTracePart(uint8_t, uint8_t, uint8_t*) { return false; }
void oscillRecordSelfReceive(uint8_t, uint8_t) {}
void stopSelfOscill() {}
