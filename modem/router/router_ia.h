// Inverse-system measurement cycle.
#pragma once

#include <cstdint>

class Device;

// A mobile beacon with a dual radio is among this cycle's answering devices.
bool anyNimbetDualRadio();
// Recomputes the inverse system's cycle timing; with updateSchedules a changed timing
// plans the reply schedules again.
void calcTimeResetTiming_ia(bool updateSchedules);
// The device of the submap temperature measurement, handed to this cycle's plan.
void setTemperatureMeasureDevice(Device* device, uint8_t submapId);
