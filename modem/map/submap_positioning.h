// Position candidates of the last positioning of a transmitter inside a submap, kept for
// the host until the next positioning.
#pragma once

#include <cstdint>

struct posCase {
  float x = 0.0f;  // plane-local mm
  float y = 0.0f;
  float h = 0.0f;         // plane-local height, mm
  bool heightOk = false;  // h was computed (3D case)
  uint8_t mask = 0;       // the beacon slot the case left out: 2, 4, 8 or 16; 0 for 1-/2-beacon cases
  float distancesTrustCoef = 0.0f;  // lowest trust of the case's distances; 0 = not trusted
  bool alternateDistancesExist = false;
  uint8_t address[3] = {0, 0, 0};  // beacons used, 0 = none
};

constexpr uint8_t SUBMAP_POS_CASES = 10;

extern posCase devPosCases[SUBMAP_POS_CASES];

// Case ind for ind 0 to 9, case 0 for any other ind.
posCase* getSubmapPosCase(uint8_t ind);

// Failure codes of Submap::bilaterateToDeviceCase (0 = success).
constexpr uint8_t BILAT_OK = 0;
constexpr uint8_t BILAT_NO_ROOT_X = 1;      // the circles do not meet (x-major solve)
constexpr uint8_t BILAT_SAME_PLACE = 2;     // the two beacons coincide
constexpr uint8_t BILAT_NO_ROOT = 3;        // no meeting point, or none inside the service area
constexpr uint8_t BILAT_NO_RANGES = 4;      // both horizontal ranges are 0
constexpr uint8_t BILAT_NO_MEMBERS = 21;    // a member or its device is unknown
