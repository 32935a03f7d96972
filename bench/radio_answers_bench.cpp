// Answer processing of a frozen non-inverse measurement cycle: 100 listed devices (99
// stationary beacons and one mobile beacon), 30 frozen submaps of beacons, and the
// range results of 10 receivers for the mobile transmitter, each a 26-byte frame with
// its telemetry and alternatives. Reported per answer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "map/submap.h"
#include "protocols/mb_master_answers.h"
#include "router/router.h"
#include "utils/gen_utils.h"

namespace {

constexpr uint8_t kBeacons = 99, kSubmaps = 30, kReceivers = 10, kMobile = 100;

// Runs before any answer is processed; the submaps must exist before beacons are put into them,
// and they are frozen only once filled.
void buildNetwork() {
  systemOptions = 0;
  Map* map = router.getMap();
  map->deleteAllSubmaps();
  for (uint8_t s = 0; s < kSubmaps; ++s) map->addSubmap(s);
  for (uint8_t a = 1; a <= kBeacons; ++a) {
    Device* dev = router.addDevice(a, amActiveVisible, nullptr);
    dev->version.device_type = 22;
    // The remainder spreads the beacons over submaps 0 to 29: beacons 1, 31, 61 and 91 share
    // submap 1, while submap 0 gets only 30, 60 and 90.
    map->findSubmapByID(static_cast<uint8_t>(a % kSubmaps))->addDevice(a, true);
  }
  Device* m = router.addDevice(kMobile, amActiveVisible, nullptr);
  m->version.device_type = 23;
  mobileDeviceReplace(m);
  for (uint8_t s = 0; s < kSubmaps; ++s) map->findSubmapByID(s)->setFrozen(true);
  router.setControlWord(RCW_MAP_FROZEN);
}

std::vector<std::vector<uint8_t>> rangeResults() {
  std::vector<std::vector<uint8_t>> frames;
  for (uint8_t r = 1; r <= kReceivers; ++r) {
    std::vector<uint8_t> f(26, 0);
    f[0] = r;
    f[1] = 83;
    f[2] = kMobile;
    // The range goes low byte first: receiver 1 has 1100 (0x044C), stored as 4C 04.
    f[3] = static_cast<uint8_t>(1000 + 100 * r);
    f[4] = static_cast<uint8_t>((1000 + 100 * r) >> 8);
    f[6] = 0xE4;
    f[7] = 0x0C;
    f[9] = 1;
    // Computed last over the first 24 bytes, so a field changed after this would no longer match
    // the checksum.
    set_crc16(f.data(), 24);
    frames.push_back(f);
  }
  return frames;
}

void BM_FrozenCycleRangeAnswers(benchmark::State& state) {
  // The library may call this function several times to settle the iteration count; the static
  // initialiser builds the network only on the first call.
  static bool built = (buildNetwork(), true);
  (void)built;
  const auto frames = rangeResults();
  // Tried once outside the timed loop, so that a rejected frame ends the run instead of being
  // timed.
  if (mb_master_process_frame(frames[0].data(), 26) != MBA_PROCESSED) {
    state.SkipWithError("range result not processed");
    return;
  }
  for (auto _ : state) {
    for (const auto& f : frames)
      benchmark::DoNotOptimize(mb_master_process_frame(f.data(), static_cast<uint16_t>(f.size())));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kReceivers);
  // The inverted rate is seconds per answer: 1000 iterations in 0.02 s give 0.000002, or 2 us.
  state.counters["us_per_answer"] = benchmark::Counter(static_cast<double>(state.iterations()) * kReceivers,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                       benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_FrozenCycleRangeAnswers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
