// Shared set-up of the map file tests: a scratch working directory for the files, the
// router's map back to a lone submap 0 and its device list back to the modem alone
// afterwards, the zone list emptied, the writer's file operations and the trace switch
// restored, and the golden files beside the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Device/mobile_device.h"
#include "map/limiting_zones.h"
#include "router/router.h"
#include "soft_functions/durable_file.h"
#include "soft_functions/map_file.h"
#include "support/temp_dir.h"
#include "unit/device/router_fixture.h"

using Bytes = std::vector<uint8_t>;

inline Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes goldenFile(const std::string& name) {
  return readBytes(std::string(QX_TEST_DATA_DIR) + "/mapfiles/" + name);
}

class MapFileTest : public RouterFixture {
 protected:
  void SetUp() override {
    RouterFixture::SetUp();
    dir_.enter();
    modemVersion_ = router.getDevice(0)->version;
    resetMap();
  }

  void TearDown() override {
    resetMap();
    // Devices removed from the net (the erase) are kept in the removed list, owned there.
    while (router.devicesRemovedList.getCount() > 0) {
      Device* dev = router.devicesRemovedList.getByIndex(0);
      if (router.devicesList.findByPointer(dev) != 255) break;
      router.deleteDevice(dev);
    }
    router.getDevice(0)->version = modemVersion_;
    durable_file_set_ops({});
    debugLoadSaveMap = false;
    limitingZones.deleteAllZones();
    limitingZones.saveTimeSec = 0.0;
    RouterFixture::TearDown();
  }

  static void resetMap() {
    Map* map = router.getMap();
    map->deleteAllSubmaps();
    map->addSubmap(0);
    map->mapFlags = 0;
    map->mapChecksum = 0;
    map->mapStationaryBeacons4TrackingCount = 0;
  }

  static Submap* submap(uint8_t id) { return router.getMap()->findSubmapByID(id); }

  Device* device(uint8_t address, const DeviceVersion& v, const Vector3int& pos,
                 DeviceActivityMode mode = amActiveVisible) {
    Device* dev = add(address, v.device_type, mode);
    dev->version = v;
    dev->map_data.posGlobal.posMm = pos;
    dev->beaconShortTelemetry.timeResetAnswerFlags = 3;
    return dev;
  }

  MobileDevice* mobile(uint8_t address, const DeviceVersion& v, const Vector3int& pos) {
    return mobileDeviceReplace(device(address, v, pos));
  }

  static void member(Submap* s, uint8_t address, int32_t localZ) {
    ASSERT_TRUE(s->addDevice(address, true));
    s->findSubmapDevice(address)->posMm.z = localZ;
  }

  std::string file(const char* name) const { return dir_.file(name); }

  // Runs f with the console captured; returns what it printed.
  template <typename F>
  static std::string console(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }

  TempDir dir_;

 private:
  DeviceVersion modemVersion_;
};

constexpr DeviceVersion kBeaconVersion{7, 40, 1, 22, 0, 0};
constexpr DeviceVersion kMobileBeaconVersion{6, 3, 0, 23, 1, 0};
constexpr DeviceVersion kRobotVersion{1, 2, 3, 10, 0, 0};
