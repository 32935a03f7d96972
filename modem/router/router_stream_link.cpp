#include "router/router_stream_link.h"

// Placeholders until the measurement cycles are built: no timing record yet.
uint8_t fillTimingsIA(uint8_t* /*buf*/) { return 0; }
uint8_t fillTimingsNIA(uint8_t* /*buf*/) { return 0; }
