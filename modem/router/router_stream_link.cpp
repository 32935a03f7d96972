#include "router/router_stream_link.h"

#include "router/router.h"

// Placeholder until the host time synchronisation is built: never synchronised.
uint64_t router_stream_global_time(uint32_t localStamp_ms) { return localStamp_ms; }

void router_stream_set_all_devices_telemetry_needed() {
  for (uint8_t i = 1; i < router.getDevicesCount(); i++) {
    Device* d = router.getDevice(i);
    if (d) d->setDeviceFlag(DEV_FLAG_TELEMETRY_NEEDED, true);
  }
}

// Placeholders until the measurement cycles are built: no timing record yet.
uint8_t fillTimingsIA(uint8_t* /*buf*/) { return 0; }
uint8_t fillTimingsNIA(uint8_t* /*buf*/) { return 0; }
