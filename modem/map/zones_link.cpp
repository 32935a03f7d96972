#include "map/zones_link.h"

// Placeholders until the zones are built: no zone ever raises an alarm.
uint8_t zones_geofencing_alarm_index(const PointInt* /*pos*/, MobileDevice* /*mobile*/) { return 255; }
uint32_t zones_geofencing_timeout_ms(uint8_t /*zone*/) { return 0; }
