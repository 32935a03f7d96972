#include "dev_functions/oscill_link.h"

// Placeholders until the oscilloscope mode is built: it never runs and selects nobody.
bool oscill_active_mode() { return false; }
bool isSkipOscillMeasure() { return false; }
bool oscill_transmitter_device(uint8_t /*address*/) { return true; }
bool oscill_receiver_device(uint8_t /*address*/) { return false; }
uint8_t get_oscill_receiver_device() { return 0; }
bool selfOscillMode() { return false; }
bool selfOscillWasRecently() { return false; }
