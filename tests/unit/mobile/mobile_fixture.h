// Shared set-up of the mobile-record tests: a fake clock, the non-inverse system, the
// router settings as the test sets them, and devices listed in the global router that
// are taken out and deleted again at the end.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "router/beacon_pairs.h"
#include "router/router.h"
#include "soft_functions/cflash.h"
#include "support/fake_clock.h"
#include "unit/mobile/mobile_settings_guard.h"

constexpr uint8_t kNimbetType = 23;
constexpr uint8_t kBeaconType = 22;

class MobileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (uint8_t a : pairs_) beaconsCombinations.removeCombinations(&a, 1);
    for (uint8_t a : listed_) {
      Device* dev = router.devicesList.remove(a);
      delete dev;
    }
  }

  // A mobile record listed in the router, position-less until the test places it.
  MobileDevice* addMobile(uint8_t address, uint8_t type = kNimbetType) {
    auto* m = new MobileDevice(router.getDevicesCount());
    m->address = address;
    m->version.device_type = type;
    listDevice(m);
    return m;
  }

  Device* addBeacon(uint8_t address, PointInt pos = PointInt()) {
    auto* d = new Device(router.getDevicesCount());
    d->address = address;
    d->version.device_type = kBeaconType;
    d->map_data.posGlobal.posMm = pos;
    d->map_data.posGlobal.mapPosState = ultrasound;
    listDevice(d);
    return d;
  }

  void listDevice(Device* d) {
    ASSERT_NE(router.devicesList.add(d), 255);
    listed_.push_back(d->address);
  }

  // The router took this address's record out itself (or the test will delete it).
  void forget(uint8_t address) {
    for (auto it = listed_.begin(); it != listed_.end(); ++it)
      if (*it == address) {
        listed_.erase(it);
        return;
      }
  }

  BeaconsPair* addPair(uint8_t left, uint8_t right, uint8_t baseCm, uint8_t flags = 0) {
    auto* p = new BeaconsPair(left, right, false, baseCm, flags, 0);
    beaconsCombinations.addCombination(p);
    pairs_.push_back(left);
    return p;
  }

  static void place(Device* d, int32_t x, int32_t y, int32_t z, uint8_t trust = 90) {
    d->map_data.posGlobal.posMm.set(x, y, z);
    d->map_data.posGlobal.trustPercents = trust;
    d->map_data.posGlobal.mapPosState = ultrasound;
  }

  MobileSettingsGuard settings_;
  FakeClock clock_{5000.0};
  std::vector<uint8_t> listed_;
  std::vector<uint8_t> pairs_;
};
