#include "router/us_cycle.h"

// Placeholder until the measurement cycle is built: no time reset has run.
uint8_t getTimeResetIndex() { return 0; }
