// Inverse-system measurement cycle.
#pragma once

// A mobile beacon with a dual radio is among this cycle's answering devices.
bool anyNimbetDualRadio();

// Recomputes the inverse-system cycle timing; with updateSchedules the reply schedules
// are planned again when it changed.
void calcTimeResetTiming_ia(bool updateSchedules);
