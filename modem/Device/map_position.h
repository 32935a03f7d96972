// A device's position record in the map: its global position and each position case of
// a submap update.
#pragma once

#include <cstdint>

#include "Math/vector3.h"

enum MapPosState : uint32_t { notReady = 0, ultrasound = 1, IMU = 2 };

// Bits 0-6 of trustPercents: trust in percent; bit 7: no position.
constexpr uint8_t MAP_TRUST_NO_POSITION = 0x80;

struct tmap_position {
  PointInt posMm;
  uint8_t trustPercents = 0;
  MapPosState mapPosState = notReady;
};
