// One repeat walk of the wake-up with the device list full (the modem and 254 sleeping
// devices, every one identified and still to be woken, so none leaves the saved mask):
// each listed address is looked up, its own repeat count stepped down and the repeat
// period started. The wake is armed again outside the timing before the counts run out.
#include <benchmark/benchmark.h>

#include "Device/device.h"
#include "router/router.h"
#include "sleep/sleep_net.h"
#include "support/fake_clock.h"

namespace {

constexpr uint8_t kRepeats = 255;
constexpr int kWalksPerArming = 200;

void listDevices() {
  for (int a = 1; a <= 254; a++) {
    Device* dev = router.addDevice(static_cast<uint8_t>(a), amSleeping, nullptr);
    if (dev) dev->dev_id_arr[0] = static_cast<uint8_t>(a);
  }
}

// Every listed address to wake, with repeats enough for the next walks.
void arm() {
  sleep_net_init();
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) wakeup_single_device(router.getDevice(i)->address, 0, kRepeats);
  wakeup_delay_sec(5);
}

void BM_WakeRepeatWalk(benchmark::State& state) {
  FakeClock clock(100.0);
  listDevices();
  int walks = 0;
  bool needed = false;
  for (auto _ : state) {
    if (walks++ % kWalksPerArming == 0) {
      state.PauseTiming();
      arm();
      state.ResumeTiming();
    }
    needed = wake_repeat_needed();
    benchmark::DoNotOptimize(needed);
  }
  state.counters["listed"] = router.getDevicesCount() - 1;
  state.counters["needed"] = needed;
}
BENCHMARK(BM_WakeRepeatWalk);

}  // namespace

BENCHMARK_MAIN();
