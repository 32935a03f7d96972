// Host reads in-process: 1000 reads of one code per iteration, each through the whole
// request entry and its USB answer to the simulated motherboard, with 250 devices and
// 50 submaps listed. Arg: the request code (0xFE00, the smallest record, for the cost
// of the road itself).
#include <benchmark/benchmark.h>

#include <vector>

#include "host_bench_board.h"
#include "utils/gen_utils.h"

namespace {

constexpr int kDevices = 250;
constexpr int kSubmaps = 50;
constexpr int kReadsPerIteration = 1000;

void populate() {
  for (int a = 1; a <= kDevices; a++) {
    uint8_t id[DEVICE_ID_SIZE] = {static_cast<uint8_t>(a), 1, 2};
    Device* dev = router.addDevice(static_cast<uint8_t>(a), amActiveVisible, id);
    if (dev) dev->version.device_type = a % 5 ? 22 : 23;
  }
  for (int s = 1; s <= kSubmaps; s++) {
    const uint8_t id = static_cast<uint8_t>(s);
    router.map.addSubmap(id);
    for (int k = 0; k < 4; k++) router.map.findSubmapByID(id)->addDevice(static_cast<uint8_t>(4 * (s - 1) + k + 1), true);
  }
}

void BM_HostRead(benchmark::State& state) {
  const uint16_t code = static_cast<uint16_t>(state.range(0));
  qxsim::SimMotherboard sim;
  hostBenchAttach(sim);
  populate();
  // Submap 1 for the submap codes (request byte 4 for the ranges, the low byte else).
  std::vector<uint8_t> rq = {255, 3, static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8), 1, 0, 0, 0};
  set_crc16(rq.data(), 6);
  for (auto _ : state) {
    for (int i = 0; i < kReadsPerIteration; i++) {
      // A filled ring each time, so the ranges read has entries to report.
      router.setLastUsRange(static_cast<uint8_t>(i % 200 + 1), 2, 1000u + i, false);
      process_modbus_request(MBRQ_USB, rq.data(), static_cast<uint8_t>(rq.size()));
    }
    sim.clearCaptures();
  }
  state.counters["reads_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kReadsPerIteration, benchmark::Counter::kIsRate);
  hostBenchDetach();
}
BENCHMARK(BM_HostRead)->Arg(0xFE00)->Arg(0x4112)->Arg(0x4000)->Arg(0x4001)->Arg(0x6001)->Arg(0x3101)->Arg(0x5001)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
