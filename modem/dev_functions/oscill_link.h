// What the router asks of the oscilloscope mode. The oscilloscope module replaces these
// bodies when it lands; until then the mode never runs.
#pragma once

#include <cstdint>

// The mode runs (its time-out is set and this measurement is not skipped).
bool oscill_active_mode();
// The measurement of this time reset is skipped by the oscilloscope's partial mode.
bool isSkipOscillMeasure();
// The oscilloscope lets this address transmit (any address when no transmitter is set).
bool oscill_transmitter_device(uint8_t address);
// The address is the oscilloscope's receiver.
bool oscill_receiver_device(uint8_t address);
// The oscilloscope's receiver, 0 when none is selected.
uint8_t get_oscill_receiver_device();
// A receiver is set and it is the transmitter itself.
bool selfOscillMode();
// A self-oscillogram was requested within the last 3 s.
bool selfOscillWasRecently();
