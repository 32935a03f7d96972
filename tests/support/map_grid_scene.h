// A large frozen map for the per-cycle map update, shared by its benchmark and by the
// recorded-output test: the device list full (the modem, 253 beacons, one mobile), the
// beacons on a 4 m grid; each grid cell is a four-beacon submap with the cell as its
// service area (220 cells), and the submaps beyond those take three beacons of the
// grid's border each. The mobile hears the 9 beacons around its place, so four submaps
// position it in every cycle. Uses the global router and map: one scene at a time.
#pragma once

#include <cmath>
#include <vector>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "router/router.h"
#include "router/us_cycle.h"

class MapGridScene {
 public:
  static constexpr int kCols = 11;  // grid vertices along x
  static constexpr int kRows = 23;  // along y: 253 beacons
  static constexpr int32_t kSpacing = 4000;
  static constexpr uint8_t kMobileAddr = 254;

  static Vector3int startPos() { return Vector3int(3000, 3000, 1000); }
  static uint8_t beaconAddr(int col, int row) { return static_cast<uint8_t>(1 + row * kCols + col); }

  explicit MapGridScene(int nSubmaps) {
    systemOptions = 0;
    router.unfreezeEndTimeSec = 0.0;
    router.unfrozenTrack = true;
    Map* map = router.getMap();
    map->deleteAllSubmaps();
    for (int row = 0; row < kRows; ++row)
      for (int col = 0; col < kCols; ++col) addBeacon(col, row);
    mobile_ = new MobileDevice(router.getDevicesCount());
    mobile_->address = kMobileAddr;
    mobile_->version.device_type = 23;
    mobile_->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
    mobile_->defaultHeightMm = startPos().z;
    mobile_->map_data.posGlobal.posMm = startPos();
    router.devicesList.add(mobile_);

    int made = 0;
    for (int row = 0; row + 1 < kRows && made < nSubmaps; ++row)
      for (int col = 0; col + 1 < kCols && made < nSubmaps; ++col, ++made) addCellSubmap(made, col, row);
    addBorderSubmaps(made, nSubmaps);
    for (uint8_t i = 0; i < map->getSubmapCount(); ++i) {
      Submap* sm = map->getSubmap(i);
      sm->controlWord |= SM_CW_BEACONS_DOWN;
      sm->setFrozen(true);
    }
    moveTo(startPos());
  }

  ~MapGridScene() {
    while (router.devicesList.getCount() > 1) {
      Device* d = router.devicesList.getByIndex(1);
      router.devicesList.remove(d->address);
      delete d;
    }
    router.getMap()->deleteAllSubmaps();
    router.getMap()->addSubmap(0);
  }
  MapGridScene(const MapGridScene&) = delete;
  MapGridScene& operator=(const MapGridScene&) = delete;

  // The mobile's true place: it hears the 3 x 3 grid vertices nearest to it.
  void moveTo(const Vector3int& truth) {
    truth_ = truth;
    heard_.clear();
    const int col0 = clampIndex(static_cast<int>(std::lround(truth.x / static_cast<double>(kSpacing))) - 1, kCols);
    const int row0 = clampIndex(static_cast<int>(std::lround(truth.y / static_cast<double>(kSpacing))) - 1, kRows);
    for (int row = row0; row <= row0 + 2; ++row)
      for (int col = col0; col <= col0 + 2; ++col) heard_.push_back(beaconAddr(col, row));
  }

  // One measurement cycle's range results from the mobile.
  void measure() {
    clear_router_num_ranges_was_read_nia();
    clear_router_num_ranges_was_read_nia();
    Map* map = router.getMap();
    uint8_t q[12] = {0xD0, 0x07};
    for (uint8_t a : heard_) {
      const Device* b = router.findDevice(a);
      const uint32_t r = rangeBetween(truth_, b->map_data.posGlobal.posMm);
      mobile_->addRange(a, r);
      map->curDistancesToBeaconsInfo->addData(kMobileAddr, a, r, q, 2);
      router_range_read_successful_nia(router.findDevice(a), true);
    }
  }

  bool update() {
    Map* map = router.getMap();
    return map->update(mobile_, nullptr, map->getSubmapCount(), MeasuredDistances);
  }

  MobileDevice* mobile() { return mobile_; }

 private:
  static int clampIndex(int first, int count) { return first < 0 ? 0 : (first + 3 > count ? count - 3 : first); }

  static uint32_t rangeBetween(const Vector3int& a, const Vector3int& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return static_cast<uint32_t>(std::lround(std::sqrt(dx * dx + dy * dy + dz * dz)));
  }

  void addBeacon(int col, int row) {
    auto* d = new Device(router.getDevicesCount());
    d->address = beaconAddr(col, row);
    d->version.device_type = 22;
    d->map_data.posGlobal.posMm.set(col * kSpacing, row * kSpacing, 0);
    d->map_data.posGlobal.mapPosState = ultrasound;
    router.devicesList.add(d);
  }

  void addMember(Submap* sm, uint8_t addr) {
    if (sm->addDevice(addr, true)) sm->findSubmapDevice(addr)->posMm = router.findDevice(addr)->map_data.posGlobal.posMm;
  }

  void addCellSubmap(int id, int col, int row) {
    Map* map = router.getMap();
    map->addSubmap(static_cast<uint8_t>(id));
    Submap* sm = map->findSubmapByID(static_cast<uint8_t>(id));
    addMember(sm, beaconAddr(col, row));
    addMember(sm, beaconAddr(col + 1, row));
    addMember(sm, beaconAddr(col + 1, row + 1));
    addMember(sm, beaconAddr(col, row + 1));
    const int16_t x0 = static_cast<int16_t>(col * kSpacing / 10), y0 = static_cast<int16_t>(row * kSpacing / 10);
    const int16_t s = kSpacing / 10;
    const PolygonPoint area[] = {{x0, y0}, {static_cast<int16_t>(x0 + s), y0},
                                 {static_cast<int16_t>(x0 + s), static_cast<int16_t>(y0 + s)},
                                 {x0, static_cast<int16_t>(y0 + s)}};
    sm->serviceAreaPolygon.allocatePoints(4, area);
  }

  // Border beacons still have room in their four submap slots.
  void addBorderSubmaps(int made, int nSubmaps) {
    std::vector<uint8_t> border;
    for (int col = 0; col < kCols; ++col) border.push_back(beaconAddr(col, 0));
    for (int row = 1; row < kRows; ++row) border.push_back(beaconAddr(kCols - 1, row));
    for (int col = kCols - 2; col >= 0; --col) border.push_back(beaconAddr(col, kRows - 1));
    for (int row = kRows - 2; row > 0; --row) border.push_back(beaconAddr(0, row));
    Map* map = router.getMap();
    size_t next = 0;
    for (int id = made; id < nSubmaps; ++id) {
      map->addSubmap(static_cast<uint8_t>(id));
      Submap* sm = map->findSubmapByID(static_cast<uint8_t>(id));
      for (int tries = 0; sm->getDevicesCount() < 3 && tries < 2 * static_cast<int>(border.size()); ++tries)
        addMember(sm, border[next++ % border.size()]);
    }
  }

  MobileDevice* mobile_ = nullptr;
  Vector3int truth_;
  std::vector<uint8_t> heard_;
};
