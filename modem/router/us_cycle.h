// Measurement cycle helpers shared by the inverse and non-inverse systems.
#pragma once

#include <cstdint>

// The inverse system's time-reset index; 0 in the non-inverse system.
uint8_t getTimeResetIndex();
