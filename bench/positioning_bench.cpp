// One positioning of a mobile beacon in a frozen four-beacon submap with full range
// tables (trilaterateToDevice, 2D and 3D), and one full rebuild of an unfrozen
// four-beacon submap from its inter-beacon ranges.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "map/map.h"
#include "map/submap.h"
#include "router/router.h"
#include "soft_functions/cflash.h"

namespace {

// The beacons form an 8 m square at a height of 3 m, and the mobile is inside it, 2 m lower.
const Vector3int kBeacons[4] = {{0, 0, 3000}, {8000, 0, 3000}, {8000, 8000, 3000}, {0, 8000, 3000}};
const Vector3int kMobile(3100, 4700, 1000);

// Rounds to the nearest millimetre. From the mobile to the first beacon the differences are 3100,
// 4700 and 2000, the root is about 5974.95 and the result 5975, where a plain cast would give
// 5974.
uint32_t rangeBetween(const Vector3int& a, const Vector3int& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return static_cast<uint32_t>(std::lround(std::sqrt(dx * dx + dy * dy + dz * dz)));
}

// Fills one direction only; the reverse range needs its own call with the devices swapped.
void addRange(Device* from, const Device* to, uint32_t mm) {
  RangeTuple t;
  t.to = to->address;
  t.range3d = mm;
  from->rangesContainer.add(t);
}

// Submap 0 of the router's map with the four beacons and a mobile beacon, every range
// table full.
struct Scene {
  // Filled by make() in call order: the beacons at 0 to 3, then the mobile at 4. The loops below
  // rely on the beacons coming first. The scene owns these devices, although the router's list
  // also points to them.
  std::vector<Device*> devices;
  Submap* submap = nullptr;
  Device* mobile = nullptr;

  explicit Scene(bool frozen, bool mode3d) {
    Map* map = router.getMap();
    map->deleteAllSubmaps();
    map->addSubmap(0);
    submap = map->findSubmapByID(0);
    // Only the 2D case changes the word; for 3D it stays as addSubmap left it.
    submap->controlWord = mode3d ? submap->controlWord : static_cast<uint8_t>(submap->controlWord & ~SM_CW_MODE_3D);
    for (uint8_t i = 0; i < 4; i++) {
      Device* d = make(static_cast<uint8_t>(10 + i), 22, kBeacons[i]);
      submap->addDevice(d->address, true);
      // An unfrozen submap starts with every beacon at x = y = 0 and only the height known, so the
      // rebuild has to find the layout from the ranges.
      submap->findSubmapDevice(d->address)->posMm = frozen ? kBeacons[i] : Vector3int(0, 0, kBeacons[i].z);
    }
    // A separate loop, because a range needs both of its devices to exist. It adds 12 entries,
    // three for each beacon.
    for (uint8_t i = 0; i < 4; i++)
      for (uint8_t j = 0; j < 4; j++)
        if (i != j) addRange(devices[i], devices[j], rangeBetween(kBeacons[i], kBeacons[j]));
    mobile = make(50, 23, kMobile);
    mobile->defaultHeightMm = kMobile.z;
    uint8_t q[10] = {0xD0, 0x07};
    map->curDistancesToBeaconsInfo->clear();
    for (uint8_t i = 0; i < 4; i++) {
      const uint32_t r = rangeBetween(kMobile, kBeacons[i]);
      addRange(mobile, devices[i], r);
      // Each range of the mobile goes both into its own table and into the map's list of current
      // distances, so the two must hold the same value.
      map->curDistancesToBeaconsInfo->addData(50, devices[i]->address, r, q, 2);
    }
    if (frozen) submap->setFrozen(true);
    submap->checkBeaconsNumMode();
    for (uint8_t i = 0; i < 4; i++) devices[i]->setPosCalculated(true);
    // A fixed beacon order gives every scene the same starting point.
    for (uint8_t i = 0; i < 4; i++) submap->beaconsShuffledIndexes[i] = i;
    dontCheckDistCount = true;
  }
  // Undoes the changes to the global router, so only one Scene may exist at a time. Each device
  // leaves the router's list before it is deleted, so the list never points to a freed one.
  ~Scene() {
    router.getMap()->deleteAllSubmaps();
    router.getMap()->addSubmap(0);
    for (Device* d : devices) {
      router.devicesList.remove(d->address);
      delete d;
    }
    dontCheckDistCount = false;
  }
  Device* make(uint8_t addr, uint8_t type, const Vector3int& pos) {
    Device* d = new Device(addr);
    d->address = addr;
    d->version.device_type = type;
    d->map_data.posGlobal.posMm = pos;
    router.devicesList.add(d);
    devices.push_back(d);
    return d;
  }
};

void trilaterateOnce(benchmark::State& state, bool mode3d) {
  Scene scene(true, mode3d);
  tmap_position cases[1];
  // The mobile borrows this local array for its position result. The array is destroyed before the
  // scene, so the pointer is cleared after the loop, ahead of the mobile's deletion.
  scene.mobile->map_data.mapPosCases = cases;
  for (auto _ : state) {
    // Clears the calculated mark so that each iteration begins with the mobile unpositioned.
    scene.mobile->setPosCalculated(false);
    benchmark::DoNotOptimize(scene.submap->trilaterateToDevice(scene.mobile));
    benchmark::DoNotOptimize(cases[0].posMm);
  }
  scene.mobile->map_data.mapPosCases = nullptr;
}

void BM_TrilaterateToDevice2D(benchmark::State& state) { trilaterateOnce(state, false); }
void BM_TrilaterateToDevice3D(benchmark::State& state) { trilaterateOnce(state, true); }

void BM_Build4Beacons(benchmark::State& state) {
  // The submap stays unfrozen, and its ranges come from the true square although the stored
  // positions start at the origin.
  Scene scene(false, false);
  for (auto _ : state) {
    benchmark::DoNotOptimize(scene.submap->update(scene.devices[0], SimulatedDistances));
  }
}

BENCHMARK(BM_TrilaterateToDevice2D);
BENCHMARK(BM_TrilaterateToDevice3D);
BENCHMARK(BM_Build4Beacons);

}  // namespace

BENCHMARK_MAIN();
