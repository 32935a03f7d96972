// Inverse-system measurement cycle.
#pragma once

// A mobile beacon with a dual radio is among this cycle's answering devices.
bool anyNimbetDualRadio();
