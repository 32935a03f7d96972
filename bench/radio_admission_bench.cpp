// Admission of announcing devices end to end: the real orbinode against the simulator
// program, N devices added at once on the control socket, each announcing itself. The
// time runs from the first addition until the modem has asked every one of them for its
// versions and CPU id (its 0xFE01 read on the board). Reported per run and per device.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "support/orbinode_process.h"
#include "support/temp_dir.h"

namespace {

const char* const kRadio = "01010200000200960000000000000000000000000000";
const char* const kVersions = "050201000000a1b2c3d4e5f60718293a4b5c0000000000000000000000000000";
constexpr int kFirstAddress = 2;  // 1 is the modem's own radio address
constexpr int kWaitMs = 60000;

class NodeProgram : public qxtest::ConsoleProgram {
 public:
  bool start(const std::string& folder, qxtest::MbsimProcess& sim) {
    return startProgram(qxtest::ownProgramDir() + "/orbinode", folder, {{"QX_MBSIM_SOCKET", sim.spiSocket()}});
  }
};

// Destinations of the 0xFE01 reads handed to the board so far.
size_t versionReads(qxtest::MbsimProcess& sim) {
  size_t n = 0;
  for (const std::string& l : sim.reportLines("captures 11")) {
    std::istringstream in(l);
    std::string t, cmd, dest, size, fn, lo, hi;
    in >> t >> cmd >> dest >> size >> fn >> lo >> hi;
    n += fn == "03" && lo == "01" && hi == "fe";
  }
  return n;
}

void BM_AdmitAnnouncingDevices(benchmark::State& state) {
  const int devices = static_cast<int>(state.range(0));
  size_t admitted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir;
    qxtest::MbsimProcess sim;
    NodeProgram node;
    if (!sim.start(dir.path(), qxtest::ownProgramDir() + "/qx_mbsim") || !sim.ok(std::string("set radio ") + kRadio) ||
        !sim.ok(std::string("set versions ") + kVersions) || !node.start(dir.path(), sim) || !node.waitStarted()) {
      state.SkipWithError("simulator or modem did not start");
      return;
    }
    state.ResumeTiming();
    for (int a = kFirstAddress; a < kFirstAddress + devices; a++) sim.ok("dev add " + std::to_string(a) + " type 22 announce");
    const bool all = qxtest::waitUntil([&] { return versionReads(sim) >= static_cast<size_t>(devices); }, kWaitMs);
    state.PauseTiming();
    admitted = versionReads(sim);
    node.signal(SIGTERM);
    node.waitExit(2000);
    state.ResumeTiming();
    if (!all) {
      state.SkipWithError("not every device was read");
      break;
    }
  }
  state.counters["devices_read"] = static_cast<double>(admitted);
  state.counters["ms_per_device"] = benchmark::Counter(static_cast<double>(state.iterations()) * devices,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                       benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_AdmitAnnouncingDevices)->Arg(50)->Arg(250)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
