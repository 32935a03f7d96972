// A mobile beacon walks into the reference geofencing zone and out again, positioned
// by the map update from exact ranges of a frozen four-beacon submap, with the zones
// loaded from the reference "zones.bin". The zone alarm (device flag and the host
// coordinate record's alarm bit) rises about 3 s after the filtered position is more
// than 1 m inside the zone and is never on while it is outside or less deep.
#include <array>
#include <fstream>

#include "map/map_host_coord.h"
#include "soft_functions/zones_file.h"
#include "support/temp_dir.h"
#include "support/zones_golden.h"
#include "unit/map/map_update_fixture.h"

namespace {

constexpr uint8_t kSubmap = 1;
constexpr uint8_t kMobile = 20;
constexpr double kCycleSec = 0.125;
constexpr int32_t kStepMm = 60;  // 0.48 m/s
constexpr uint8_t kHostAlarmBit = 0x04;

class ZoneWalk : public MapUpdateTest {
 protected:
  void SetUp() override {
    MapUpdateTest::SetUp();
    dir_.enter();
    const std::vector<uint8_t>& golden = qxtest::zonesGoldenFile();
    std::ofstream(ZONES_FILE_NAME, std::ios::binary)
        .write(reinterpret_cast<const char*>(golden.data()), static_cast<std::streamsize>(golden.size()));
    ASSERT_TRUE(cflash_load_zones());
    beacon(1, -3000, -3000, 3000);
    beacon(2, 13000, -3000, 3000);
    beacon(3, 13000, 13000, 3000);
    beacon(4, -3000, 13000, 3000);
    frozenSubmap(kSubmap, {1, 2, 3, 4});
    m = mobile(kMobile);
    m->defaultHeightMm = 1000;
    primeFilter(m, Vector3int(-2000, 5000, 1000));
  }
  void TearDown() override {
    limitingZones.deleteAllZones();
    MapUpdateTest::TearDown();
  }

  // One measurement cycle at the true place; the filtered position's depth inside the
  // zone (0 outside).
  uint32_t cycle(const Vector3int& truth) {
    clock_.advance(kCycleSec);
    newCycle();
    measure(m, truth, {1, 2, 3, 4});
    EXPECT_TRUE(runUpdate(m, {kSubmap}));
    return limitingZones.getZoneByIndex(0)->zonePolygon.pointDistance(&m->map_data.posGlobal.posMm, false);
  }

  // The alarm bit of the mobile's next host coordinate record.
  uint8_t hostAlarmBit() {
    for (uint8_t i = 0; i < router.getDevicesCount(); ++i) {
      std::array<uint8_t, MAP_HOST_COORD_RECORD_SIZE> r{};
      CONSOLIX_map_fill_next_beacon_coord_ext_for_consolix(r.data(), 0, 1);
      if (r[0] == kMobile) return r[13] & kHostAlarmBit;
    }
    ADD_FAILURE() << "no record of the mobile";
    return 0;
  }

  TempDir dir_;
  MobileDevice* m = nullptr;
};

TEST_F(ZoneWalk, TheAlarmRisesThreeSecondsAfterTheMobileIsOneMetreInsideAndFallsWhenItLeaves) {
  ASSERT_EQ(limitingZones.getNumZones(), 1);
  Vector3int truth(-2000, 5000, 1000);
  double deepSince = 0.0, alarmAt = 0.0, alarmDelay = 0.0;
  int alarmedCycles = 0;
  // In to 3 m inside, stand, and back out.
  for (int c = 0; c < 420; ++c) {
    if (c < 84) truth.x += kStepMm;
    else if (c >= 200 && c < 284) truth.x -= kStepMm;
    const uint32_t depth = cycle(truth);
    const bool alarm = m->getDeviceFlag(DEV_FLAG_ZONE_ALARM);
    EXPECT_EQ(hostAlarmBit() != 0, alarm) << c;
    if (depth > 1000) {
      if (deepSince == 0.0) deepSince = clock_.now();
    } else {
      deepSince = 0.0;
      EXPECT_FALSE(alarm) << "cycle " << c << " depth " << depth;
    }
    if (alarm) {
      ++alarmedCycles;
      if (alarmAt == 0.0) {
        alarmAt = clock_.now();
        alarmDelay = alarmAt - deepSince;
      }
      EXPECT_EQ(m->geofencingZoneIndex, 0) << c;
    } else {
      EXPECT_EQ(m->geofencingZoneIndex, 255) << c;
    }
    if (deepSince != 0.0 && clock_.now() - deepSince < 3.0) {
      EXPECT_FALSE(alarm) << "cycle " << c << " too early";
    }
  }
  ASSERT_GT(alarmAt, 0.0);
  EXPECT_GE(alarmDelay, 3.0);
  EXPECT_LE(alarmDelay, 3.0 + 2 * kCycleSec);
  EXPECT_GT(alarmedCycles, 40);
  EXPECT_LT(truth.x, 0);
  EXPECT_FALSE(m->getDeviceFlag(DEV_FLAG_ZONE_ALARM));
}

}  // namespace
