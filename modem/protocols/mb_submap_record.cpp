#include "protocols/mb_submap_record.h"

#include <cmath>
#include <cstring>

#include "Math/quaternion.h"
#include "map/submap.h"

namespace {

constexpr uint8_t MAX_AREA_POINTS = 8;

void putI16(uint8_t* p, int16_t v) {
  const uint16_t u = static_cast<uint16_t>(v);
  p[0] = static_cast<uint8_t>(u & 0xFF);
  p[1] = static_cast<uint8_t>(u >> 8);
}

int16_t clampI16(int64_t v) { return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v); }

void putServiceArea(const Submap& sm, uint8_t* out) {
  const Polygon& area = sm.serviceAreaPolygon;
  const uint8_t n = area.getNumPoints() < MAX_AREA_POINTS ? area.getNumPoints() : MAX_AREA_POINTS;
  out[28] = n;
  for (uint8_t i = 0; i < n; ++i) {
    putI16(out + 29 + 4 * i, area.getPoints()[i].xCm);
    putI16(out + 31 + 4 * i, area.getPoints()[i].yCm);
  }
  putI16(out + 61, area.getTopHeight());
  putI16(out + 80, area.getBottomHeight());
}

void putFirstCase(const Submap& sm, uint8_t* out) {
  const tdevices_trilaterated& t = sm.prevMapCase.first_trilat;
  if (t.adr_base == 0 && t.adr_1 == 0 && t.adr_2 == 0 && t.adr_3 == 0) return;
  out[22] = t.adr_base;
  out[23] = t.adr_1;
  out[24] = t.adr_2;
  out[25] = t.adr_3;
}

}  // namespace

int16_t mbCentimetres(int32_t mm) {
  const int64_t v = mm;
  return clampI16(v >= 0 ? (v + 5) / 10 : (v - 5) / 10);
}

uint16_t mbAngleHundredths(float degrees) {
  if (!std::isfinite(degrees)) return 0;
  double a = std::fmod(static_cast<double>(degrees), 360.0);
  if (a < 0) a += 360.0;
  const long h = std::lround(a * 100.0);
  return static_cast<uint16_t>(h >= 36000 ? h - 36000 : h);
}

void mbQuaternionX10000(const Quaternion& q, int16_t out[4]) {
  const double n = std::sqrt(double(q.w) * q.w + double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z);
  if (!(n > 0.0) || !std::isfinite(n)) {
    out[0] = 10000;
    out[1] = out[2] = out[3] = 0;
    return;
  }
  const double c[4] = {q.w, q.x, q.y, q.z};
  for (int i = 0; i < 4; ++i) out[i] = clampI16(std::lround(c[i] / n * 10000.0));
}

void mbBuildSubmapRecord(const Submap& sm, bool inCycle, bool inverse, uint8_t* out) {
  std::memset(out, 0, MB_SUBMAP_LONG);
  out[0] = sm.trilaterationStartAdr;
  out[1] = sm.getControllWord();
  out[2] = sm.maxDistanceM;
  sm.fillBeaconsList(out + 3);
  sm.getNearbySubmaps(out + 7);
  if (inverse) out[15] = sm.helperBeaconAddress;
  const Vector3int& base = sm.basePoint;
  putI16(out + 16, mbCentimetres(base.x));
  putI16(out + 18, mbCentimetres(base.y));
  const uint16_t angle = mbAngleHundredths(sm.getAngleXY());
  out[20] = static_cast<uint8_t>(angle & 0xFF);
  out[21] = static_cast<uint8_t>(angle >> 8);
  putFirstCase(sm, out);
  out[26] = sm.controlWord2;
  putServiceArea(sm, out);
  putI16(out + 63, mbCentimetres(base.z));
  out[65] = sm.maxHelperDistanceDeviation_cm;
  putI16(out + 66, mbCentimetres(sm.defaultNimbetsHeightMm));
  int16_t q[4];
  mbQuaternionX10000(sm.plane.q, q);
  for (int i = 0; i < 4; ++i) putI16(out + 68 + 2 * i, q[i]);
  out[76] = sm.measureTemperatureIntervalMin;
  out[77] = sm.useTemperatureSubmap;
  out[78] = sm.calibratingBeaconsIndex & 0x07;
  out[79] = inCycle ? 1 : 0;
}
