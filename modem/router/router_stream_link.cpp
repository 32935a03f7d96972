#include "router/router_stream_link.h"

// Placeholders until the inverse cycle is built: no timing record yet.
uint8_t fillTimingsIA(uint8_t* /*buf*/) { return 0; }
