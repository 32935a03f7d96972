// Tests that work on the global router: every device a test adds is taken out and
// deleted again, and the router fields the tests touch are restored.
#pragma once

#include <gtest/gtest.h>

#include "Device/device.h"
#include "main/adjust_sys.h"
#include "router/router.h"
#include "support/fake_clock.h"

class RouterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    savedOptions_ = systemOptions;
    systemOptions = 0;
  }

  void TearDown() override {
    while (router.devicesList.getCount() > 1) {
      Device* dev = router.devicesList.getByIndex(1);
      router.devicesList.remove(dev->address);
      delete dev;
    }
    router.devicesRemovedList.clear();
    router.controlWord = 0;
    router.testModes = 0;
    router.nimbetMapUploading = 0;
    router.rssiCheckAddress = 0;
    router.unfreezeEndTimeSec = 0.0;
    router.distanceMeasurementLock = false;
    router.saveMapDelayedTimeSec = 0.0;
    router.lastDuplicatedAddress = 0;
    addressMaskFill(router.devMobileUsefulMask, false);
    systemOptions = savedOptions_;
    device_module_init();
  }

  void setInverse(bool v) { systemOptions = v ? 1 : 0; }

  // Adds a device of the given hardware type.
  Device* add(uint8_t address, uint8_t type = 22, DeviceActivityMode mode = amActiveVisible) {
    Device* dev = router.addDevice(address, mode, nullptr);
    if (dev) dev->version.device_type = type;
    return dev;
  }

  FakeClock clock_{5000.0};

 private:
  int32_t savedOptions_ = 0;
};
