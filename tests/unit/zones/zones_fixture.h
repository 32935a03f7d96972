// Shared set-up of the zone tests: an empty zone list, a fresh radio sender whose
// packets are captured here, a scratch working directory for "zones.bin", a fake clock
// and the router's device list restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Device/mobile_device.h"
#include "map/limiting_zones.h"
#include "map/send_zones.h"
#include "soft_functions/durable_file.h"
#include "support/temp_dir.h"
#include "unit/device/router_fixture.h"

using Bytes = std::vector<uint8_t>;

struct CapturedZonePacket {
  uint8_t destination;
  Bytes bytes;
};

class ZonesTest : public RouterFixture {
 protected:
  void SetUp() override {
    RouterFixture::SetUp();
    dir_.enter();
    packets().clear();
    radioAccepts() = true;
    sendZones2Beacons.setRadioSender(captureRadio);
    clearZones();
  }

  void TearDown() override {
    clearZones();
    sendZones2Beacons.setRadioSender(nullptr);
    durable_file_set_ops({});
    RouterFixture::TearDown();
  }

  static void clearZones() {
    limitingZones.deleteAllZones();
    limitingZones.saveTimeSec = 0.0;
    sendZones2Beacons.reset(nullptr);
  }

  static std::vector<CapturedZonePacket>& packets() {
    static std::vector<CapturedZonePacket> p;
    return p;
  }
  static bool& radioAccepts() {
    static bool accepts = true;
    return accepts;
  }
  static bool captureRadio(uint8_t destination, const uint8_t* bytes, uint8_t size) {
    if (!radioAccepts()) return false;
    packets().push_back({destination, Bytes(bytes, bytes + size)});
    return true;
  }

  // A zone with the given outline (cm), options and defaults otherwise.
  static LimitingZone* addZone(uint8_t id, uint8_t options, const std::vector<PolygonPoint>& outline) {
    LimitingZone* z = limitingZones.findOrAddZone(id);
    z->zoneOptions = options;
    z->zonePolygon.allocatePoints(static_cast<uint8_t>(outline.size()), outline.data());
    return z;
  }
  // The 10 m square (0,0)-(1000,1000) cm.
  static std::vector<PolygonPoint> square10m() { return {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}; }
  // n distinct points 1 cm apart on x (their shape does not matter to the packets).
  static std::vector<PolygonPoint> points(unsigned n, int16_t y = 7) {
    std::vector<PolygonPoint> v;
    for (unsigned i = 0; i < n; ++i) v.push_back({static_cast<int16_t>(i + 1), y});
    return v;
  }

  // An active-visible mobile beacon in the router at address, at position pos (or
  // without a position).
  MobileDevice* addMobile(uint8_t address, const PointInt* pos = nullptr) {
    auto* m = new MobileDevice(router.getDevicesCount());
    m->address = address;
    m->version.device_type = 23;
    m->activity_mode = amActiveVisible;
    if (pos) {
      m->map_data.posGlobal.posMm = *pos;
      m->map_data.posGlobal.mapPosState = ultrasound;
    } else {
      m->setNoPosition();
    }
    EXPECT_NE(router.devicesList.add(m), 255);
    return m;
  }

  TempDir dir_;
};
