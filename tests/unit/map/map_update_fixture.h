// Shared set-up of the map-update tests: a map of frozen submaps whose beacons sit at
// known places (plane = global frame), mobile records listed in the router, and one
// measurement cycle as the range results would leave it: ranges in the transmitter's
// table, qualities in the current distance record, the cycle's range count.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "router/beacon_pairs.h"
#include "router/router.h"
#include "router/us_cycle.h"
#include "soft_functions/cflash.h"
#include "support/fake_clock.h"
#include "unit/mobile/mobile_settings_guard.h"

class MapUpdateTest : public ::testing::Test {
 protected:
  static constexpr uint8_t kBeaconType = 22;
  static constexpr uint8_t kNimbetType = 23;
  static constexpr uint16_t kFullQuality = 2000;  // trust 1.0

  void SetUp() override {
    map().deleteAllSubmaps();
    map().clearAllNimbetSubmapCases();
    map().submapForZ = 255;
    map().selectedSubmap_id = 255;
    map().measureSubmapTemperatureNeeded = false;
    map().submapIdTemperatureMeasure = 255;
    router.unfreezeEndTimeSec = 0.0;
    router.unfrozenTrack = true;
    router.controlWord = 0;
    router.curTimeResetSubmaps = TimeResetSubmapsList();
  }

  void TearDown() override {
    map().deleteAllSubmaps();
    map().addSubmap(0);
    map().clearAllNimbetSubmapCases();
    map().submapForZ = 255;
    map().distancesToBeaconsInfoClear();
    for (uint8_t a : pairs_) beaconsCombinations.removeCombinations(&a, 1);
    while (router.devicesList.getCount() > 1) {
      Device* dev = router.devicesList.getByIndex(1);
      router.devicesList.remove(dev->address);
      delete dev;
    }
    router.controlWord = 0;
    router.curTimeResetSubmaps = TimeResetSubmapsList();
    addressMaskFill(router.devMobileUsefulMask, false);
  }

  static Map& map() { return *router.getMap(); }

  Device* beacon(uint8_t addr, int32_t x, int32_t y, int32_t z) {
    Device* d = new Device(router.getDevicesCount());
    d->address = addr;
    d->version.device_type = kBeaconType;
    d->map_data.posGlobal.posMm.set(x, y, z);
    d->map_data.posGlobal.mapPosState = ultrasound;
    d->map_data.posGlobal.trustPercents = 100;
    EXPECT_NE(router.devicesList.add(d), 255);
    return d;
  }

  MobileDevice* mobile(uint8_t addr) {
    auto* m = new MobileDevice(router.getDevicesCount());
    m->address = addr;
    m->version.device_type = kNimbetType;
    m->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
    EXPECT_NE(router.devicesList.add(m), 255);
    return m;
  }

  // A frozen submap of already placed beacons, its plane the global frame, with a
  // square service area [x0, x1] x [y0, y1] in mm (none when x0 == x1).
  Submap* frozenSubmap(uint8_t id, std::initializer_list<uint8_t> members, int32_t x0 = 0, int32_t y0 = 0,
                       int32_t x1 = 0, int32_t y1 = 0, bool mode3d = false) {
    EXPECT_EQ(map().addSubmap(id), id);
    Submap* sm = map().findSubmapByID(id);
    for (uint8_t a : members) {
      EXPECT_TRUE(sm->addDevice(a, true));
      sm->findSubmapDevice(a)->posMm = router.findDevice(a)->map_data.posGlobal.posMm;
    }
    if (x0 != x1) {
      const PolygonPoint pts[] = {{cm(x0), cm(y0)}, {cm(x1), cm(y0)}, {cm(x1), cm(y1)}, {cm(x0), cm(y1)}};
      sm->serviceAreaPolygon.allocatePoints(4, pts);
    }
    if (mode3d) sm->controlWord |= 0x04;
    sm->setFrozen(true);
    return sm;
  }

  static int16_t cm(int32_t mm) { return static_cast<int16_t>(mm / 10); }

  // The filter primed at pos, as after earlier fixes, predicting pos for now.
  void primeFilter(MobileDevice* m, Vector3int pos, double ageSec = 0.1) {
    m->posFilter.prevPos = pos;
    m->posFilter.speed.set(0, 0, 0);
    m->posFilter.timestamp_sec = clock_.now() - ageSec;
    m->setDeviceFlag(DEV_FLAG_CLEAR_MOVE_FILTER, false);
    m->map_data.posGlobal.posMm = pos;
    m->map_data.posGlobal.mapPosState = ultrasound;
  }

  // One range result from the mobile to a beacon, with its signal quality.
  void range(MobileDevice* m, uint8_t beaconAddr, uint32_t range_mm, uint16_t quality = kFullQuality) {
    m->addRange(beaconAddr, range_mm);
    uint8_t buf[12] = {};
    buf[0] = static_cast<uint8_t>(quality);
    buf[1] = static_cast<uint8_t>(quality >> 8);
    map().curDistancesToBeaconsInfo->addData(m->address, beaconAddr, range_mm, buf, 2);
    router_range_read_successful_nia(router.findDevice(beaconAddr), true);
  }

  // Exact ranges (plus the offsets given per beacon) from the true position.
  void measure(MobileDevice* m, Vector3int truth, std::initializer_list<uint8_t> beacons,
               uint16_t quality = kFullQuality, int32_t offsetMm = 0) {
    for (uint8_t a : beacons) {
      const Vector3int& b = router.findDevice(a)->map_data.posGlobal.posMm;
      const double dx = truth.x - b.x, dy = truth.y - b.y, dz = truth.z - b.z;
      range(m, a, static_cast<uint32_t>(std::lround(std::sqrt(dx * dx + dy * dy + dz * dz)) + offsetMm), quality);
    }
  }

  void newCycle() {
    clear_router_num_ranges_was_read_nia();
    clear_router_num_ranges_was_read_nia();
  }

  bool runUpdate(Device* tx, std::initializer_list<uint8_t> ids) {
    const std::vector<uint8_t> list(ids);
    return map().update(tx, list.data(), static_cast<uint8_t>(list.size()), MeasuredDistances);
  }

  BeaconsPair* addPair(uint8_t left, uint8_t right, uint8_t baseCm, uint8_t flags = 0) {
    auto* p = new BeaconsPair(left, right, false, baseCm, flags, 0);
    beaconsCombinations.addCombination(p);
    pairs_.push_back(left);
    return p;
  }

  MobileSettingsGuard settings_;
  FakeClock clock_{5000.0};
  std::vector<uint8_t> pairs_;
};

#define EXPECT_NEAR_POS(a, b, tol)  \
  do {                              \
    EXPECT_NEAR((a).x, (b).x, tol); \
    EXPECT_NEAR((a).y, (b).y, tol); \
    EXPECT_NEAR((a).z, (b).z, tol); \
  } while (0)
