// Tests of the router core on the global router: a fake clock, the non-inverse system,
// settings restored afterwards, and every device the test adds (and every record the
// router kept in its removed list) freed again at the end by the router's own calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "router/key_frames.h"
#include "router/radio_resiliency.h"
#include "router/router.h"
#include "router/router_output.h"
#include "router/time_sync.h"
#include "support/fake_clock.h"
#include "unit/mobile/mobile_settings_guard.h"
#include "support/router_reset.h"

class RouterCoreTest : public ::testing::Test {
 protected:
  static constexpr uint8_t kBeacon = 22;
  static constexpr uint8_t kNimbet = 23;
  static constexpr uint8_t kModemType = 0;  // neither beacon nor mobile

  void SetUp() override {
    std::srand(1234);
    map().deleteAllSubmaps();
    map().addSubmap(0);
    resetRouterState();
  }

  void TearDown() override {
    map().deleteAllSubmaps();
    map().addSubmap(0);
    qxtest::deleteAllButModem(router);
    while (router.notEmptyImuDataCache()) router.getImuDataCache();
    resetRouterState();
  }

  static void resetRouterState() {
    Router& r = router;
    r.controlWord = 0;
    r.testModes = 0;
    r.unfreezeEndTimeSec = 0.0;
    r.distanceMeasurementLock = false;
    r.saveMapDelayedTimeSec = r.saveRangesDelayedTimeSec = 0.0;
    r.sendTimeResetTimingsTimeSec = 0.0;
    r.delayedConfirmDevice = nullptr;
    r.nextUSTransmitterAddress = r.curUsTransmitterAddress = 255;
    r.rssiCheckAddress = 0;
    r.totalEmissionLocked = false;
    r.notFrozenSendMapDisabled = false;
    r.lastUsRangesUpdated = false;
    r.router_last_us_ranges_iterator_pc = r.router_last_us_ranges_iterator_stream = 0;
    for (auto& e : r.router_last_us_ranges_pc) e = tdevices_us_range_simple();
    for (auto& e : r.router_last_us_ranges_stream) e = tdevices_us_range_simple();
    r.imuDataCachePos = 0;
    r.clearAxisConnection();
    addressMaskFill(r.devMobileUsefulMask, false);
    addressMaskFill(r.devDisabledMask, true);
    r.curTimeResetSubmaps = TimeResetSubmapsList();
    router_base_init();
    key_frames_init();
    time_sync_init();
    radio_resiliency_init();
    router_output_init();
  }

  static void setInverse(bool v) { systemOptions = v ? 1 : 0; }

  static Map& map() { return *router.getMap(); }
  static Submap& sm(uint8_t id) {
    if (!map().findSubmapByID(id)) map().addSubmap(id);
    return *map().findSubmapByID(id);
  }

  // A listed device of the hardware type; an unfreeze by the add is cleared again.
  Device* add(uint8_t address, uint8_t type = kBeacon, DeviceActivityMode mode = amActiveVisible) {
    Device* dev = router.addDevice(address, mode, nullptr);
    EXPECT_NE(dev, nullptr) << int(address);
    if (dev) dev->version.device_type = type;
    router.unfreezeEndTimeSec = 0.0;
    return dev;
  }

  MobileDevice* addMobile(uint8_t address) {
    MobileDevice* m = mobileDeviceReplace(add(address, kNimbet));
    EXPECT_NE(m, nullptr);
    return m;
  }

  Device* beaconIn(uint8_t address, uint8_t submapId, int32_t x = 0, int32_t y = 0) {
    Device* dev = add(address);
    dev->map_data.posGlobal.posMm = Vector3int(x, y, 0);
    EXPECT_TRUE(sm(submapId).addDevice(address, true));
    return dev;
  }

  // n passes of the device check, one second apart.
  void checkSeconds(int n) {
    for (int i = 0; i < n; ++i) {
      clock_.advance(1.001);
      devicesCheckIfNeeded();
    }
  }

  FakeClock clock_{5000.0};
  MobileSettingsGuard settings_;
};
