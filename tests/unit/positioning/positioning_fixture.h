// Shared set-up of the positioning and map-building tests: submaps whose members sit at
// known plane positions (base point at the origin, plane not tilted), mobile beacons,
// range tables filled from true positions and full-trust distance records.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "map/map.h"
#include "map/submap_build.h"
#include "map/submap_positioning.h"
#include "router/router.h"
#include "router/us_cycle.h"
#include "soft_functions/cflash.h"
#include "unit/map/map_fixture.h"

class PositioningTest : public MapTest {
 protected:
  static constexpr uint8_t kMobileAddr = 50;
  static constexpr uint16_t kFullQuality = 2000;

  void SetUp() override {
    MapTest::SetUp();
    savedMinQuality_ = saveable_data_cflash.router_saveable.minUsSignalQuality;
    saveable_data_cflash.router_saveable.minUsSignalQuality = 0;
    dontCheckDistCount = true;
    dontCheckTrustCoef = false;
    map().distancesToBeaconsInfoClear();
    map().curDistancesToBeaconsInfo = &map().distancesToBeaconsInfos[2];
    router.beacons2Axes = AxisConnection();
  }

  void TearDown() override {
    saveable_data_cflash.router_saveable.minUsSignalQuality = savedMinQuality_;
    dontCheckDistCount = false;
    dontCheckTrustCoef = false;
    map().distancesToBeaconsInfoClear();
    clear_router_num_ranges_was_read_nia();
    clear_router_num_ranges_was_read_nia();
    addressMaskFill(router.devMobileUsefulMask, false);
    MapTest::TearDown();
  }

  // Members 10, 11, ... of submap 0 at the given plane positions; their global positions
  // equal the plane ones. The submap works in 2D unless a test sets the 3D mode.
  Submap& submapAt(const std::vector<Vector3int>& pos, bool frozen, uint8_t firstAddr = 10) {
    Submap& s = sm(0);
    s.controlWord &= static_cast<uint8_t>(~SM_CW_MODE_3D);
    for (size_t i = 0; i < pos.size(); i++) {
      const uint8_t addr = static_cast<uint8_t>(firstAddr + i);
      beacon(addr, pos[i].x, pos[i].y, pos[i].z);
      s.addDevice(addr, true);
      s.findSubmapDevice(addr)->posMm = pos[i];
    }
    if (frozen) s.setFrozen(true);
    s.checkBeaconsNumMode();
    return s;
  }

  Device* mobile(Vector3int globalPos, int32_t defaultHeight, uint8_t addr = kMobileAddr) {
    Device* m = beacon(addr, globalPos.x, globalPos.y, globalPos.z, kMobileType);
    m->defaultHeightMm = defaultHeight;
    return m;
  }

  static uint32_t trueRange(const Vector3int& a, const Vector3int& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return static_cast<uint32_t>(std::lround(std::sqrt(dx * dx + dy * dy + dz * dz)));
  }

  static void setRange(Device* from, Device* to, uint32_t mm) {
    RangeTuple t;
    t.to = to->address;
    t.range3d = mm;
    from->rangesContainer.add(t);
  }

  // A range result of the current transmitter with one quality and no alternatives.
  void trust(Device* tx, Device* rx, uint32_t mm, uint16_t quality = kFullQuality) {
    uint8_t buf[10] = {static_cast<uint8_t>(quality), static_cast<uint8_t>(quality >> 8)};
    map().curDistancesToBeaconsInfo->addData(tx->address, rx->address, mm, buf, 2);
  }

  // The mobile's measured ranges to every member (its true position plus an error per
  // beacon), each with full trust.
  void measureMobile(Submap& s, Device* mob, const Vector3int& truth, const std::vector<double>& err = {}) {
    map().curDistancesToBeaconsInfo->clear();
    for (uint8_t i = 0; i < s.getDevicesCount(); i++) {
      Device* b = s.getDevice(i);
      const double e = i < err.size() ? err[i] : 0.0;
      const uint32_t r = static_cast<uint32_t>(std::lround(trueRange(truth, global(b)) + e));
      setRange(mob, b, r);
      trust(mob, b, r);
    }
  }

  // Exact ranges in both directions between every pair of members, from their true
  // positions.
  static void rangesBetween(Submap& s, const std::vector<Vector3int>& truth) {
    for (uint8_t i = 0; i < s.getDevicesCount(); i++) {
      for (uint8_t j = 0; j < s.getDevicesCount(); j++) {
        if (i != j) setRange(s.getDevice(i), s.getDevice(j), trueRange(truth[i], truth[j]));
      }
    }
  }

 private:
  uint8_t savedMinQuality_ = 0;
};
