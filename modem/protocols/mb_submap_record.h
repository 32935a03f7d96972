// The host's submap record (0x60xx): a pure layout of one submap's parameters, with the
// conversions the host expects (mm to cm, degrees to hundredths, plane quaternion x 10000).
#pragma once

#include <cstdint>

class Submap;
struct Quaternion;

constexpr uint8_t MB_SUBMAP_SHORT = 80;
constexpr uint8_t MB_SUBMAP_LONG = 100;

// mm to cm rounded half away from zero, held to the signed 16-bit range.
int16_t mbCentimetres(int32_t mm);
// Degrees to hundredths in [0, 36000); a non-finite angle gives 0.
uint16_t mbAngleHundredths(float degrees);
// The normalised quaternion x 10000 (w, x, y, z); identity for a zero or non-finite one.
void mbQuaternionX10000(const Quaternion& q, int16_t out[4]);

// Fills MB_SUBMAP_LONG bytes; inCycle and inverse come from the caller (they depend on
// the map and the system, not on the submap alone).
void mbBuildSubmapRecord(const Submap& sm, bool inCycle, bool inverse, uint8_t* out);
