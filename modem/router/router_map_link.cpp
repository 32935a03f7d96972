#include "router/router_map_link.h"

#include "router/router.h"

void clearLastUsRanges() {
  for (uint8_t i = 0; i < LAST_US_RANGES_RING; i++) {
    router.router_last_us_ranges_pc[i].rx_adr = router.router_last_us_ranges_pc[i].tx_adr = 0;
    router.router_last_us_ranges_stream[i].rx_adr = router.router_last_us_ranges_stream[i].tx_adr = 0;
  }
}
