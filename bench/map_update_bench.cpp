// The per-cycle map update of one tracked mobile beacon (Map::update_nia) in a frozen
// map of 1, 16 and 254 submaps with the device list full (the scene is described in
// tests/support/map_grid_scene.h).
#include <benchmark/benchmark.h>

#include "soft_functions/cflash.h"
#include "support/fake_clock.h"
#include "support/map_grid_scene.h"

namespace {

void BM_MapUpdateNia(benchmark::State& state) {
  FakeClock clock(1000.0);
  saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 4;
  MapGridScene scene(static_cast<int>(state.range(0)));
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
  MapGridScene scene(1);
  for (auto _ : state) {
    scene.measure();
    scene.mobile()->clearAllRanges();
    router.getMap()->curDistancesToBeaconsInfo->clear();
  }
}
BENCHMARK(BM_RangeInjectionOnly);

}  // namespace

BENCHMARK_MAIN();
