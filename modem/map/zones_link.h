// What the mobile filters and the map update ask of the limiting and geofencing zones.
// The zones module replaces these bodies when it lands.
#pragma once

#include <cstdint>

#include "Math/vector3.h"

class MobileDevice;

// Index of the geofencing zone that the mobile's position raises an alarm in, 255 when
// none (the zone list's location test with the geofencing zone type).
uint8_t zones_geofencing_alarm_index(const PointInt* pos, MobileDevice* mobile);
// How long a position must stay in the alarm zone before the alarm is raised, ms.
uint32_t zones_geofencing_timeout_ms(uint8_t zone);
