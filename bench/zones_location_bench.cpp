// The geofencing test of one position against the zone list, as the map update runs it
// for every filtered position: 255 zones of 255 vertices and 10 zones of 20. Every zone
// is an active geofencing zone with the default 1000 mm margin, a regular polygon of
// radius 10 m round the origin; the position is 500 mm inside all of them, so each zone
// runs both its inside test and its edge distance and none triggers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "map/limiting_zones.h"

namespace {

void fillZones(unsigned zones, unsigned vertices) {
  limitingZones.deleteAllZones();
  for (unsigned id = 0; id < zones; ++id) {
    LimitingZone* z = limitingZones.findOrAddZone(static_cast<uint8_t>(id));
    z->zoneOptions = ZONE_OPTION_ACTIVE | ZONE_TYPE_GEOFENCING;
    z->zonePolygon.allocatePoints(static_cast<uint8_t>(vertices));
    for (unsigned v = 0; v < vertices; ++v) {
      const double a = 2.0 * M_PI * v / vertices;
      z->zonePolygon.setPoint(static_cast<uint8_t>(v), static_cast<int16_t>(std::lround(1000.0 * std::cos(a))),
                              static_cast<int16_t>(std::lround(1000.0 * std::sin(a))));
    }
  }
}

void BM_ZonesLocationGoodIndex(benchmark::State& state) {
  fillZones(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)));
  const Vector3int p(static_cast<int32_t>(9500 * std::cos(0.01)), static_cast<int32_t>(9500 * std::sin(0.01)), 1200);
  uint8_t hit = 0;
  for (auto _ : state) {
    hit = limitingZones.zonesLocationGoodIndex(&p, ZONE_TYPE_GEOFENCING, nullptr);
    benchmark::DoNotOptimize(hit);
  }
  if (hit != ZONE_NONE) state.SkipWithError("the position should trigger no zone");
  limitingZones.deleteAllZones();
}
BENCHMARK(BM_ZonesLocationGoodIndex)->Args({255, 255})->Args({10, 20})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
