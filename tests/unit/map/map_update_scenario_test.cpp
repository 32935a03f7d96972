// A whole positioning run without any radio: the ranges between four beacons build the
// map, the map is frozen, and a mobile beacon walks a loop while its ranges carry seeded
// noise. The filtered positions must follow the walk and reach the host's records.
#include <array>
#include <cmath>
#include <random>

#include "map/map_host_coord.h"
#include "utils/gen_utils.h"
#include "map_walk_fixture.h"

namespace {

using namespace map_walk;

// Horizontal error allowed for the filtered position against the truth: noise of 20 mm
// per range and a window of 4 fixes that lags 1.5 fixes (about 60 mm at the walk's
// 0.3 m/s). Against the mean of the last 4 true places (what the window aims at) only
// the averaged noise is left.
constexpr double kMaxErrorMm = 150.0;
constexpr double kRmsErrorMm = 80.0;
constexpr double kMaxWindowErrorMm = 60.0;
constexpr double kRmsWindowErrorMm = 25.0;
// The height comes from the 3D fix above floor beacons: noise grows with the slant.
constexpr double kMaxErrorZMm = 300.0;

TEST_F(MapScenario, FrozenMapTracksANoisyWalk) {
  MobileDevice* m = startWalk();

  std::mt19937 rng(20240611u);
  std::normal_distribution<double> noise(0.0, kNoiseSigmaMm);
  const uint8_t ids[] = {kSubmap};
  double sumSq = 0.0, worst = 0.0, worstZ = 0.0, sumSqW = 0.0, worstW = 0.0;
  Vector3int recent[kWindow];
  int counted = 0, positioned = 0;
  for (int c = 0; c < kCycles; ++c) {
    clock_.advance(kCycleSec);
    const Vector3int truth = walk(c);
    recent[c % kWindow] = truth;
    newCycle();
    for (uint8_t a = 1; a <= 4; ++a) {
      const double d = truth.distance(&kBeacons[a - 1]) + noise(rng);
      range(m, a, static_cast<uint32_t>(std::lround(d)));
    }
    ASSERT_TRUE(map().update(m, ids, 1, MeasuredDistances)) << c;
    if (m->getMapPosState() != notReady) ++positioned;
    EXPECT_EQ(m->currentSubmapId, kSubmap) << c;
    if (c < kWarmUpCycles) continue;
    const Vector3int& p = m->map_data.posGlobal.posMm;
    const double err = std::hypot(p.x - truth.x, p.y - truth.y);
    worst = std::max(worst, err);
    sumSq += err * err;
    double mx = 0.0, my = 0.0;
    for (const Vector3int& r : recent) {
      mx += r.x / static_cast<double>(kWindow);
      my += r.y / static_cast<double>(kWindow);
    }
    const double errW = std::hypot(p.x - mx, p.y - my);
    worstW = std::max(worstW, errW);
    sumSqW += errW * errW;
    ++counted;
    worstZ = std::max(worstZ, std::fabs(p.z - 1000.0));
  }
  const double rms = std::sqrt(sumSq / counted);
  const double rmsW = std::sqrt(sumSqW / counted);
  EXPECT_EQ(positioned, kCycles);
  EXPECT_LT(worst, kMaxErrorMm);
  EXPECT_LT(rms, kRmsErrorMm);
  EXPECT_LT(worstW, kMaxWindowErrorMm);
  EXPECT_LT(rmsW, kRmsWindowErrorMm);
  EXPECT_LT(worstZ, kMaxErrorZMm);
  printf("walk: against the truth worst %.0f mm, rms %.0f mm; against the window's aim worst %.0f mm, rms %.0f mm;"
         " worst height error %.0f mm\n", worst, rms, worstW, rmsW, worstZ);
  // About 8 Hz measured from the update times.
  EXPECT_EQ(m->getUpdateFrequency_deciHz(), 80);

  // The host's coordinate readout hands the last filtered position out.
  bool found = false;
  for (uint8_t i = 0; i < router.getDevicesCount() && !found; ++i) {
    std::array<uint8_t, MAP_HOST_COORD_RECORD_SIZE> r{};
    CONSOLIX_map_fill_next_beacon_coord_ext_for_consolix(r.data(), 0, 1);
    if (r[0] != kMobile) continue;
    found = true;
    const Vector3int& p = m->map_data.posGlobal.posMm;
    EXPECT_EQ(static_cast<int32_t>(get_uint32(&r[1])), p.x);
    EXPECT_EQ(static_cast<int32_t>(get_uint32(&r[5])), p.y);
    EXPECT_EQ(static_cast<int32_t>(get_uint32(&r[9])), p.z);
    EXPECT_EQ(r[13] & 0x01, 0);  // has a position
    EXPECT_GT(r[15], 0);
    EXPECT_LE(r[15], 100);
  }
  EXPECT_TRUE(found);
}

}  // namespace
