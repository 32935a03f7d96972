#include "protocols/nmea_geo.h"

#include <cmath>
#include <limits>

#include "Device/mobile_device.h"
#include "router/beacon_pairs.h"
#include "soft_functions/cflash.h"

namespace {

constexpr float kDegPerMmLatitude = 0.09013373f;   // 1e-7 degree per mm north
constexpr float kDegPerMmEquator = 0.0898315f;     // 1e-7 degree per mm east at the equator
constexpr float kRadPerDeg = 0.017453292f;
// Near a pole the scale would divide by nothing.
constexpr float kMinCosine = 1e-6f;
constexpr int32_t kUnitsPerDegree = 10000000;
constexpr float kMmsPerMmPerMs = 1000.0f;

int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);  // toward zero
}

int32_t saturatedSum(int32_t base, int32_t offset) {
  return saturate(static_cast<double>(base) + static_cast<double>(offset));
}

const trouter_saveable& routerSettings() { return saveable_data_cflash.router_saveable; }

}  // namespace

int32_t GPS_get_x_mm(const Device* d) { return d ? d->getOutputPos().x : 0; }
int32_t GPS_get_y_mm(const Device* d) { return d ? d->getOutputPos().y : 0; }
int32_t GPS_get_z_mm(const Device* d) { return d ? d->getOutputPos().z : 0; }

int32_t nmeaLatitude(int32_t baseLatitude, int32_t y_mm) {
  const float offset = static_cast<float>(y_mm) * kDegPerMmLatitude;
  return saturatedSum(baseLatitude, saturate(offset));
}

int32_t nmeaLongitude(int32_t baseLatitude, int32_t baseLongitude, int32_t x_mm) {
  const int32_t wholeDegrees = baseLatitude / kUnitsPerDegree;
  float cosine = std::cos(static_cast<float>(wholeDegrees) * kRadPerDeg);
  if (!(cosine >= kMinCosine)) cosine = kMinCosine;
  const float offset = static_cast<float>(x_mm) * kDegPerMmEquator / cosine;
  return saturatedSum(baseLongitude, saturate(offset));
}

int32_t GPSlatitude_x100ndeg(const Device* d) {
  return nmeaLatitude(routerSettings().latitude_x100ndeg, GPS_get_y_mm(d));
}

int32_t GPSlongitude_x100ndeg(const Device* d) {
  return nmeaLongitude(routerSettings().latitude_x100ndeg, routerSettings().longitude_x100ndeg, GPS_get_x_mm(d));
}

float GPS_GetHeadingAngle(const Device* d) {
  const BeaconsPair* pair = d ? beaconsCombinations.findPair(d->address) : nullptr;
  const int16_t decidegrees = pair ? static_cast<int16_t>(pair->getAngleDecidegrees()) : 0;
  return static_cast<float>(decidegrees) / 10.0f - 90.0f;
}

// The filter keeps mm per ms; the sentences' factors are for mm per second.
float nmeaSpeed_mms(const Device* d) {
  const MobileDevice* m = dynamic_cast<const MobileDevice*>(d);
  return m ? m->posFilter.speed.getLength() * kMmsPerMmPerMs : 0.0f;
}

float nmeaKmh(float speed_mms) { return speed_mms * 0.0036f; }
float nmeaKnots(float speed_mms) { return speed_mms * 0.0036f / 1.852f; }
