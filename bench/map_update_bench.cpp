// The per-cycle map update of one tracked mobile beacon (Map::update_nia) in a frozen
// map of 1, 16 and 254 submaps with the device list full (the modem, 253 beacons, the
// mobile). The beacons stand on a 4 m grid; each grid cell is a four-beacon submap
// with the cell as its service area (220 cells), and the submaps beyond those take
// three beacons of the grid's border each. The mobile hears the 9 beacons around it,
// so four submaps position it in every cycle.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "router/router.h"
#include "router/us_cycle.h"
#include "soft_functions/cflash.h"
#include "support/fake_clock.h"

namespace {

constexpr int kCols = 11;  // grid vertices along x
constexpr int kRows = 23;  // along y: 253 beacons
constexpr int32_t kSpacing = 4000;
constexpr uint8_t kMobileAddr = 254;
const Vector3int kMobilePos(3000, 3000, 1000);

uint8_t beaconAddr(int col, int row) { return static_cast<uint8_t>(1 + row * kCols + col); }

uint32_t rangeBetween(const Vector3int& a, const Vector3int& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return static_cast<uint32_t>(std::lround(std::sqrt(dx * dx + dy * dy + dz * dz)));
}

class Scene {
 public:
  explicit Scene(int nSubmaps) {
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
    mobile_->defaultHeightMm = kMobilePos.z;
    mobile_->map_data.posGlobal.posMm = kMobilePos;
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
    for (int row = 0; row <= 2; ++row)
      for (int col = 0; col <= 2; ++col) heard_.push_back(beaconAddr(col, row));
  }

  ~Scene() {
    while (router.devicesList.getCount() > 1) {
      Device* d = router.devicesList.getByIndex(1);
      router.devicesList.remove(d->address);
      delete d;
    }
    router.getMap()->deleteAllSubmaps();
    router.getMap()->addSubmap(0);
  }

  // One measurement cycle's range results from the mobile.
  void measure() {
    clear_router_num_ranges_was_read_nia();
    clear_router_num_ranges_was_read_nia();
    Map* map = router.getMap();
    uint8_t q[12] = {0xD0, 0x07};
    for (uint8_t a : heard_) {
      const Device* b = router.findDevice(a);
      const uint32_t r = rangeBetween(kMobilePos, b->map_data.posGlobal.posMm);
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
  std::vector<uint8_t> heard_;
};

void BM_MapUpdateNia(benchmark::State& state) {
  FakeClock clock(1000.0);
  saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 4;
  Scene scene(static_cast<int>(state.range(0)));
  int fixes = 0;
  for (auto _ : state) {
    clock.advance(0.125);
    scene.measure();
    fixes += scene.update() ? 1 : 0;
  }
  state.counters["submaps"] = static_cast<double>(router.getMap()->getSubmapCount());
  state.counters["devices"] = static_cast<double>(router.getDevicesCount());
  state.counters["fix_ratio"] = fixes / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MapUpdateNia)->Arg(1)->Arg(16)->Arg(254);

// The range injection alone, which every iteration above includes.
void BM_RangeInjectionOnly(benchmark::State& state) {
  FakeClock clock(1000.0);
  Scene scene(1);
  for (auto _ : state) {
    scene.measure();
    scene.mobile()->clearAllRanges();
    router.getMap()->curDistancesToBeaconsInfo->clear();
  }
}
BENCHMARK(BM_RangeInjectionOnly);

}  // namespace

BENCHMARK_MAIN();
