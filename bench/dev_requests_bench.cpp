// One pass of the device request layer with the device list full (the modem and 254
// devices, each holding four raised requests) and the request FIFO full (127 entries):
// the next request is taken, its exchange result comes back (success clears it, which
// walks the whole queue; failure retries it) and the request is raised again, so the
// queue stays full. Also the delayed-request step moving due requests into an empty
// queue.
#include <benchmark/benchmark.h>

#include "Device/device.h"
#include "Device/device_requests.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "support/fake_clock.h"

namespace {

constexpr uint8_t kIds[] = {4, 9, 11, 22};

void fillRouter() {
  router_dev_com_init();
  for (int a = 1; a <= 254; a++) {
    Device* dev = router.addDevice(static_cast<uint8_t>(a), amActiveVisible, nullptr);
    for (uint8_t id : kIds)
      router_dev_com_set_access_needed(dev, id, DEV_RQ_MODE_INTERNAL, drsInternal, DEV_RQ_OPT_DELAYED);
    dev->requestsRepeatDelayedTimeSec = 0.0;
  }
  for (int i = 1; !requestFifoFilled() && i < 1000; i++) {
    Device* dev = router.getDevice(static_cast<uint8_t>(1 + i % 254));
    router_dev_com_set_access_needed(dev, kIds[i % 4], DEV_RQ_MODE_INTERNAL, drsInternal, 0);
  }
}

void requestPass(uint8_t resultCode) {
  uint8_t address = 0, id = 0;
  moveDelayedRequestsToFifo();
  if (!getNextDeviceRequest(&address, &id)) return;
  router_dev_com_set_exchange_result(address, resultCode);
  Device* dev = router.findDevice(address);
  router_dev_com_set_access_needed(dev, id, DEV_RQ_MODE_INTERNAL, drsInternal, 0);
}

// Argument: the exchange result (0 success, 3 a failure that is retried).
void BM_RequestPass(benchmark::State& state) {
  FakeClock clock(100.0);
  fillRouter();
  const uint8_t resultCode = static_cast<uint8_t>(state.range(0));
  for (auto _ : state) requestPass(resultCode);
  state.counters["queued"] = requestFifoCount();
  state.counters["devices"] = router.getDevicesCount();
}
BENCHMARK(BM_RequestPass)->Arg(0)->Arg(3);

void BM_DelayedStepAllDue(benchmark::State& state) {
  FakeClock clock(100.0);
  fillRouter();
  while (!requestFifoEmpty()) markFifoRequestProcessed();
  for (auto _ : state) {
    moveDelayedRequestsToFifo();
    while (!requestFifoEmpty()) markFifoRequestProcessed();
  }
}
BENCHMARK(BM_DelayedStepAllDue);

}  // namespace

BENCHMARK_MAIN();
