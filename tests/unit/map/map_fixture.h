// Shared set-up of the map tests: the router's map back to one empty submap 0, a fake
// clock, and stationary beacons added to (and deleted from) the router's device list.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Device/device.h"
#include "map/map.h"
#include "router/router.h"
#include "router/us_cycle.h"
#include "support/fake_clock.h"

// Tests here work on the router's own map and device list, which outlive each test, so both ends
// of a test restore the single empty submap 0.
class MapTest : public ::testing::Test {
 protected:
  static constexpr uint8_t kBeaconType = 22;
  static constexpr uint8_t kMobileType = 23;

  void SetUp() override {
    map().deleteAllSubmaps();
    map().addSubmap(0);
    map().submapForZ = 255;
    map().selectedSubmap_id = 255;
  }

  void TearDown() override {
    map().deleteAllSubmaps();
    map().addSubmap(0);
    for (Device* d : devices_) {
      // Taken off the list before the delete, so the router never holds a pointer to a freed
      // device.
      router.devicesList.remove(d->address);
      delete d;
    }
  }

  static Map& map() { return *router.getMap(); }
  static Submap& sm(uint8_t id) {
    // An unknown id is added on first use, so a test can name a submap without creating it.
    if (!map().findSubmapByID(id)) map().addSubmap(id);
    return *map().findSubmapByID(id);
  }

  // Position is in mm in the global frame. The fixture keeps the pointer and deletes the device in
  // TearDown, so tests must not delete it themselves.
  Device* beacon(uint8_t addr, int32_t x = 0, int32_t y = 0, int32_t z = 0, uint8_t type = kBeaconType) {
    Device* d = new Device(addr);
    d->address = addr;
    d->version.device_type = type;
    d->map_data.posGlobal.posMm = Vector3int(x, y, z);
    router.devicesList.add(d);
    devices_.push_back(d);
    return d;
  }

  static Vector3int global(const Device* d) { return d->map_data.posGlobal.posMm; }
  // The address must already belong to the submap, as the lookup result is dereferenced unchecked.
  static Vector3int localOf(const Submap& s, uint8_t addr) { return s.findSubmapDevice(addr)->posMm; }
  static Vector3int globalIn(const Submap& s, uint8_t addr) {
    Vector3int g;
    s.plane2Global(&s.findSubmapDevice(addr)->posMm, &g);
    return g;
  }

  FakeClock clock_{5000.0};
  std::vector<Device*> devices_;
};

// The tolerance holds per axis: with tol 5, a point off by 5 on all three passes, though it lies
// about 8.7 away. Arguments are evaluated three times.
#define EXPECT_NEAR_MM(a, b, tol)   \
  do {                              \
    EXPECT_NEAR((a).x, (b).x, tol); \
    EXPECT_NEAR((a).y, (b).y, tol); \
    EXPECT_NEAR((a).z, (b).z, tol); \
  } while (0)
