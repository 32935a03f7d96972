// A mobile's local millimetre position as latitude and longitude around the geographic
// origin of the router settings (units of 1e-7 degree), and its speed and heading as
// the NMEA sentences give them.
#pragma once

#include <cstdint>

class Device;

int32_t GPS_get_x_mm(const Device* d);
int32_t GPS_get_y_mm(const Device* d);
int32_t GPS_get_z_mm(const Device* d);

// The origin plus the offset, saturating at the 32-bit range.
int32_t GPSlatitude_x100ndeg(const Device* d);
int32_t GPSlongitude_x100ndeg(const Device* d);
// The same conversions over explicit values.
int32_t nmeaLatitude(int32_t baseLatitude, int32_t y_mm);
int32_t nmeaLongitude(int32_t baseLatitude, int32_t baseLongitude, int32_t x_mm);

// The beacon-pair heading of the mobile in degrees minus 90 (-90 without a pair).
float GPS_GetHeadingAngle(const Device* d);
// Length of the position-filter velocity in mm/s (0 for a record without a filter).
float nmeaSpeed_mms(const Device* d);
float nmeaKnots(float speed_mms);
float nmeaKmh(float speed_mms);
