// The inverse cycle on the global router and the fake clock: the settings of the
// non-inverse cycle's tests (500 kbit/s without FEC, 23 degrees, no user payload, a
// period of 125 ms asked for) in the inverse system, no jitter, ten answers per cycle;
// helpers for beacons, mobiles and the request frame.
#pragma once

#include <vector>

#include "map/submap.h"
#include "protocols/pi2mboard.h"
#include "router/beacon_pairs.h"
#include "router/router_ia.h"
#include "router/router_schedule_ia.h"
#include "router/us_cycle.h"
#include "router_nia_fixture.h"
#include "soft_functions/cc_radio.h"
#include "soft_functions/cflash.h"

class RouterIaTest : public RouterNiaTest {
 protected:
  void SetUp() override {
    RouterNiaTest::SetUp();  // radio, payload, temperature and period as there
    setInverse(true);
    router_ia_init();
    tsaveable_data_cflash& s = saveable_data_cflash;
    saved_ = s;
    s.router_saveable.jitterAndTdmaMode = 0x20;
    s.router_saveable.jitterArea = 35;
    s.router_saveable.numNimbetsAnswersPerCycle = 10;
    s.router_saveable.measurement_mode = 0;
    s.router_saveable.timingCorrection_ms = 0;
    s.router_saveable.spot_filtering_samples_and_flags = 0;
    s.router_saveable.minUsSignalQuality = 0;
    s.router_saveable2.freq_group_measure_mode = 0;
    router.measurementDistancesContext = MeasurementDistancesContext();
  }
  void TearDown() override {
    router_ia_init();
    saveable_data_cflash = saved_;
    router.measurementDistancesContext = MeasurementDistancesContext();
    setInverse(false);
    RouterNiaTest::TearDown();
  }

  // A stationary beacon with known versions, optionally in a submap.
  Device* owl(uint8_t address, uint8_t submapId = 255, int32_t x = 0, int32_t y = 0) {
    Device* d = submapId == 255 ? add(address) : beaconIn(address, submapId, x, y);
    d->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
    return d;
  }
  MobileDevice* mobile(uint8_t address) {
    MobileDevice* m = addMobile(address);
    m->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
    return m;
  }
  // The map frozen and its timing in force: no request replans the schedules (which
  // would unfreeze the router for the devices to take them).
  void freezeAll() {
    for (uint8_t i = 0; i < map().getSubmapCount(); ++i) map().getSubmap(i)->setFrozen(true);
    router.setControlWord(router.getControlWord() | RCW_MAP_FROZEN);
    calcTimeResetTiming_ia(false);
  }

  // Builds the inverse request into frame_ (the non-inverse plan is hidden).
  uint8_t plan(Device* tx) {
    frame_.assign(TIME_RESET_IA_BUF, 0xEE);
    return time_reset_prepare_request_ia(tx, frame_.data());
  }
  std::vector<uint8_t> bytes(size_t from, size_t to) const {
    return std::vector<uint8_t>(frame_.begin() + static_cast<long>(from), frame_.begin() + static_cast<long>(to));
  }

  tsaveable_data_cflash saved_{};
};

// A pair combination of two mobiles, dropped again at the end of the test.
class PairRegistryGuard {
 public:
  ~PairRegistryGuard() {
    BeaconsCombinations& reg = beaconsCombinations;
    for (uint8_t i = 0; i < reg.combNum; ++i) {
      delete reg.combArr[i];
      reg.combArr[i] = nullptr;
    }
  }
  BeaconsPair* pair(uint8_t a, uint8_t b) {
    auto* p = new BeaconsPair(a, b, false, 50, 0, 0);
    beaconsCombinations.addCombination(p);
    return p;
  }
};
