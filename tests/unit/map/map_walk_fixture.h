// The scripted positioning walk without any radio: the ranges between four beacons build
// the map, the map is frozen, and a mobile beacon walks a loop while its ranges carry
// seeded noise. Shared by the walk's accuracy test and its recorded-output test.
#pragma once

#include <cmath>
#include <random>

#include "map_update_fixture.h"

namespace map_walk {

constexpr uint8_t kSubmap = 1;
constexpr uint8_t kMobile = 20;
constexpr double kCycleSec = 0.125;
constexpr int kCycles = 400;  // 50 s, one lap
constexpr int kWarmUpCycles = 8;
constexpr double kNoiseSigmaMm = 20.0;
constexpr int kWindow = 4;

// The beacons where the build puts them: the first at the origin, the second on +x,
// the third on the +y side.
const Vector3int kBeacons[] = {{0, 0, 0}, {10000, 0, 0}, {10000, 8000, 0}, {0, 8000, 0}};

class MapScenario : public MapUpdateTest {
 protected:
  void buildAndFreeze() {
    for (uint8_t i = 0; i < 4; ++i) beacon(static_cast<uint8_t>(i + 1), 0, 0, 0);  // places unknown
    ASSERT_EQ(map().addSubmap(kSubmap), kSubmap);
    Submap* sm = map().findSubmapByID(kSubmap);
    for (uint8_t a = 1; a <= 4; ++a) ASSERT_TRUE(sm->addDevice(a, false));
    // Inter-beacon ranges as the beacons would have measured them.
    for (uint8_t a = 1; a <= 4; ++a)
      for (uint8_t b = 1; b <= 4; ++b)
        if (a != b) router.findDevice(a)->addRange(b, static_cast<uint32_t>(kBeacons[a - 1].distance(&kBeacons[b - 1])));
    const uint8_t ids[] = {kSubmap};
    for (int pass = 0; pass < 2; ++pass)
      for (uint8_t a = 1; a <= 4; ++a) {
        newCycle();
        map().update(router.findDevice(a), ids, 1, MeasuredDistances);
      }
    for (uint8_t a = 1; a <= 4; ++a) {
      SCOPED_TRACE(a);
      EXPECT_NEAR_POS(router.findDevice(a)->map_data.posGlobal.posMm, kBeacons[a - 1], 10);
    }
    const PolygonPoint area[] = {{-100, -100}, {1100, -100}, {1100, 900}, {-100, 900}};
    sm->serviceAreaPolygon.allocatePoints(4, area);
    // Floor-mounted beacons: the mobile is above them (the 3D fix takes the upper root).
    sm->controlWord |= SM_CW_BEACONS_DOWN;
    sm->setFrozen(true);
    ASSERT_TRUE(map().isAllFrozen());
  }

  // The map built and frozen, and the walking mobile at its start, filtered over the
  // walk's window.
  MobileDevice* startWalk() {
    buildAndFreeze();
    saveable_data_cflash.router_saveable.nimbetsPosWindowSize = kWindow;
    MobileDevice* m = mobile(kMobile);
    m->defaultHeightMm = 1000;
    m->map_data.posGlobal.posMm = walk(0);
    return m;
  }

  // One cycle's ranges from the true place, with the walk's seeded noise.
  void measureWalk(MobileDevice* m, const Vector3int& truth, std::mt19937& rng,
                   std::normal_distribution<double>& noise) {
    newCycle();
    for (uint8_t a = 1; a <= 4; ++a) {
      const double d = truth.distance(&kBeacons[a - 1]) + noise(rng);
      range(m, a, static_cast<uint32_t>(std::lround(d)));
    }
  }

  static Vector3int walk(int cycle) {
    const double a = 2.0 * 3.14159265358979 * cycle / kCycles;
    return Vector3int(static_cast<int32_t>(5000 + 3000 * std::cos(a)), static_cast<int32_t>(4000 + 2000 * std::sin(a)),
                      1000);
  }
};

}  // namespace map_walk
