#include "router/router_ia.h"

// Placeholder until the inverse-system cycle is built: no dual-radio beacon answers.
bool anyNimbetDualRadio() { return false; }

// Placeholder until the inverse-system cycle is built: there is no timing to recompute.
void calcTimeResetTiming_ia(bool) {}

// Placeholder until the inverse-system cycle is built: the cycle plans no temperature
// measurement.
void setTemperatureMeasureDevice(Device*, uint8_t) {}
