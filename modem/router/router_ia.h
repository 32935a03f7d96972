// Inverse-system measurement cycle.
#pragma once

// A mobile beacon with a dual radio is among this cycle's answering devices.
bool anyNimbetDualRadio();
// Recomputes the inverse system's cycle timing; with updateSchedules a changed timing
// plans the reply schedules again.
void calcTimeResetTiming_ia(bool updateSchedules);
