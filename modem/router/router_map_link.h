// What the map needs from the measurement cycle helpers that the router does not offer
// yet. When the cycle helpers land, the callers switch to them and this file goes.
#pragma once

// Empties the router's last-range rings (receiver and transmitter addresses to 0).
void clearLastUsRanges();
