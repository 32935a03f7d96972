// Main-loop passes per second of the modem program against the simulated motherboard:
// attached in-process, and as the simulator program over its socket. Each iteration
// runs the whole program (start-up with the reset pulse skipped) and times only the
// passes, from the first to the last.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "main/main_services.h"
#include "main/orbinode_main.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "platform/wiringpi/include/qx_wpi_wire.h"
#include "sim/mboard/sim_motherboard.h"
#include "support/orbinode_process.h"
#include "support/temp_dir.h"

namespace {

constexpr int kPasses = 20000;

using Clock = std::chrono::steady_clock;

// Runs the program for kPasses passes with its console sent to /dev/null; returns the
// seconds from the first pass to the last.
double timedPasses() {
  int passes = 0;
  Clock::time_point first, last;
  modemServicesReset();
  modemServices().stream_serial_service = [&] {
    if (++passes == 1) first = Clock::now();
    if (passes == kPasses) {
      last = Clock::now();
      terminateProgram = 1;
    }
  };
  terminateProgram = 0;
  std::fflush(stdout);
  int console = dup(1);
  int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, 1);
  orbinode_main();
  std::fflush(stdout);
  dup2(console, 1);
  close(console);
  close(devNull);
  modemServicesReset();
  terminateProgram = 0;
  return std::chrono::duration<double>(last - first).count();
}

void runPasses(benchmark::State& state) {
  TempDir dir;
  dir.enter();
  qxwpi::setDelayHook([](unsigned) {});  // no 600 ms reset per iteration
  double seconds = 0;
  for (auto _ : state) {
    double s = timedPasses();
    seconds += s;
    state.SetIterationTime(s);
  }
  qxwpi::setDelayHook(nullptr);
  state.counters["passes_per_s"] = static_cast<double>(state.iterations()) * kPasses / seconds;
}

void BM_MainLoopInProcess(benchmark::State& state) {
  qxsim::SimMotherboard sim;
  sim.setVoltageMv(3300);
  sim.setCaptureLimit(1000);
  qxwpi::attachPeer(sim.pinBank(), &sim);
  runPasses(state);
  qxwpi::attachPeer(nullptr, nullptr);
}
BENCHMARK(BM_MainLoopInProcess)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_MainLoopSeparateProcess(benchmark::State& state) {
  TempDir simDir;
  qxtest::MbsimProcess sim;
  if (!sim.start(simDir.path(), qxtest::ownProgramDir() + "/qx_mbsim") || !sim.ok("set voltage 3300")) {
    state.SkipWithError("simulator program did not start");
    return;
  }
  qxwpi::attachPeer(nullptr, nullptr);
  setenv(qxwpi::kEnvSocket, sim.spiSocket().c_str(), 1);
  runPasses(state);
  unsetenv(qxwpi::kEnvSocket);
  qxwpi::attachPeer(nullptr, nullptr);
}
BENCHMARK(BM_MainLoopSeparateProcess)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
