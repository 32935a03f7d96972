// The router's per-pass and per-cycle work with a full device list:
// - one main-loop pass of Router::service and router_service in which the one-second
//   device check runs, with 254 devices and 64 submaps, normally (every device alive)
//   and with every device timing out in that pass (each one removed from the net);
// - the per-cycle choice of transmitter, receivers and the beacons of a mobile with 254
//   devices (100 of them mobiles) and 200 submaps, for a tracked mobile and for one
//   that searches the whole map;
// - the approach check over 100 mobiles on one frequency.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "router/router.h"
#include "router/us_cycle.h"
#include "soft_functions/cflash.h"
#include "support/fake_clock.h"
#include "support/router_reset.h"

namespace {

constexpr uint8_t kBeaconType = 22;
constexpr uint8_t kNimbetType = 23;

void clearRouter() {
  qxtest::deleteAllButModem(router);
  router.getMap()->deleteAllSubmaps();
}

// Back to the modem alone with submap 0, as the program starts.
void restoreRouter() {
  clearRouter();
  router.getMap()->addSubmap(0);
}

Device* addBeacon(uint8_t address, int32_t x, int32_t y) {
  Device* d = router.addDevice(address, amActiveVisible, nullptr);
  d->version.device_type = kBeaconType;
  d->map_data.posGlobal.posMm = Vector3int(x, y, 0);
  d->map_data.posGlobal.mapPosState = ultrasound;
  return d;
}

MobileDevice* addMobile(uint8_t address, int32_t x, int32_t y) {
  Device* d = router.addDevice(address, amActiveVisible, nullptr);
  d->version.device_type = kNimbetType;
  MobileDevice* m = mobileDeviceReplace(d);
  m->map_data.posGlobal.posMm = Vector3int(x, y, 0);
  m->map_data.posGlobal.mapPosState = ultrasound;
  return m;
}

// nBeacons stationary beacons on a 4 m grid, then mobiles up to address 254; nSubmaps
// submaps of up to four consecutive beacons, wrapping round the beacons (a beacon
// already in four submaps is left out of further ones).
void buildScene(uint8_t nBeacons, uint8_t nSubmaps) {
  clearRouter();
  Map* map = router.getMap();
  for (uint8_t a = 1; a <= nBeacons; ++a) addBeacon(a, 4000 * (a % 16), 4000 * (a / 16));
  for (unsigned a = nBeacons + 1u; a <= 254; ++a)
    addMobile(static_cast<uint8_t>(a), 4000 * static_cast<int32_t>(a % 16), 2000);
  for (uint8_t s = 0; s < nSubmaps; ++s) {
    map->addSubmap(s);
    Submap* sm = map->findSubmapByID(s);
    for (unsigned k = 0; k < 4 && sm->getDevicesCount() < 4; ++k)
      sm->addDevice(static_cast<uint8_t>(1 + (s * 4u + k) % nBeacons), true);
  }
  router.unfreezeEndTimeSec = 0.0;
}

void keepAlive() {
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) router.getDevice(i)->no_data_sec_cnt = 0;
}

void silenceAll() {
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) router.getDevice(i)->no_data_sec_cnt = 60;
}

void servicePass(FakeClock* clock) {
  clock->advance(1.001);
  router.service();
  router_service();
}

void BM_ServicePass(benchmark::State& state) {
  FakeClock clock(1000.0);
  systemOptions = 0;
  const bool allTimeOut = state.range(0) != 0;
  buildScene(253, 64);
  restartDevicesCheckTime();
  for (auto _ : state) {
    if (allTimeOut) {
      state.PauseTiming();
      buildScene(253, 64);
      silenceAll();
      state.ResumeTiming();
    } else {
      keepAlive();
    }
    servicePass(&clock);
    benchmark::DoNotOptimize(router.getDevicesCount());
  }
  state.counters["left"] = router.getDevicesCount();
  restoreRouter();
}
BENCHMARK(BM_ServicePass)->Arg(0)->Arg(1)->ArgNames({"all_time_out"})->Unit(benchmark::kMicrosecond);

// One cycle's choices for the next mobile transmitter.
void BM_CycleChoice(benchmark::State& state) {
  FakeClock clock(1000.0);
  systemOptions = 0;
  std::srand(7);
  const bool searching = state.range(0) != 0;
  buildScene(154, 200);
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    MobileDevice* m = asMobileDevice(router.getDevice(i));
    if (!m) continue;
    m->lastSubmapId = static_cast<uint8_t>(i % 200);
    m->currentSubmapId = searching ? 255 : m->lastSubmapId;
    if (searching) m->setNoPosition();
    m->map_data.noPosCounter = searching ? 10 : 0;
    m->lastUpdateTimeSec = clock.now();
  }
  uint8_t tx = 155;
  for (auto _ : state) {
    router.setNextUsTransmitterMarker(tx);
    tx = router.selectNextUSTransmitter();
    MobileDevice* mobile = asMobileDevice(router.findDevice(tx));
    router.setCurUsTransmitter(tx);
    router.setAllDevicesMobileUseful(false);
    if (mobile) router.selectNextBeacons_nia(mobile);
    SetNextUltrasoundReceiverAliveCheck();
    unsigned listening = 0;
    for (uint8_t i = 1; i < router.getDevicesCount(); ++i)
      listening += device_should_receive_ultrasound(router.getDevice(i), mobile != nullptr, tx) != 0;
    benchmark::DoNotOptimize(listening);
  }
  restoreRouter();
}
BENCHMARK(BM_CycleChoice)->Arg(0)->Arg(1)->ArgNames({"searching"})->Unit(benchmark::kMicrosecond);

void BM_ApproachCheck(benchmark::State& state) {
  FakeClock clock(1000.0);
  systemOptions = 0;
  const tsaveable_data_cflash saved = saveable_data_cflash;
  saveable_data_cflash.mode_saveable.mode_b12 |= 0x80;
  buildScene(154, 1);
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) router.getDevice(i)->controlSettings12 = 4 << 5;
  setCurrentMeasuringDistance(0);  // nobody too close: every pair is compared
  for (auto _ : state) {
    router.checkNimbetsApproaching();
    benchmark::DoNotOptimize(router.totalEmissionLocked);
  }
  saveable_data_cflash = saved;
  restoreRouter();
}
BENCHMARK(BM_ApproachCheck)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
