// Status polls per second against the simulated motherboard: attached in-process, and
// as the simulator program reached over its socket and shared pin bank.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wiringPi.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "main/mboard_gpio.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "platform/wiringpi/include/qx_wpi_wire.h"
#include "protocols/pi2mboard.h"
#include "sim/mboard/sim_control_client.h"
#include "sim/mboard/sim_motherboard.h"

// Handed to posix_spawn so that the simulator inherits the environment of the bench.
extern char** environ;

namespace {

// Expects wiringPiSetup to have run already, as both callers see to. A failed poll is counted and
// the loop goes on, so the rate only means something when the "failed" counter is 0.
void pollLoop(benchmark::State& state) {
  gpio4motherboard_init();
  pi2m_init();
  int64_t failed = 0;
  for (auto _ : state) {
    pi2m_check_status_for_motherboard();
    if (!pi2m_poll_status()) failed++;
  }
  state.counters["polls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["failed"] = static_cast<double>(failed);
}

void BM_StatusPollInProcess(benchmark::State& state) {
  qxsim::SimMotherboard sim;
  sim.setVoltageMv(3300);
  sim.setCaptureLimit(1000);
  // The peer is attached before wiringPiSetup and detached before sim goes out of scope, so the
  // stub is not left with pointers into a destroyed object.
  qxwpi::attachPeer(sim.pinBank(), &sim);
  wiringPiSetup();
  pollLoop(state);
  qxwpi::attachPeer(nullptr, nullptr);
}
BENCHMARK(BM_StatusPollInProcess)->UseRealTime();

std::string selfDir() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length. If the
  // call fails, the result is an empty string.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string p(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return p.substr(0, p.rfind('/'));
}

void BM_StatusPollSeparateProcess(benchmark::State& state) {
  // The process id in the name keeps two benches running at once from sharing sockets.
  std::string base = "/tmp/qx_mbsim_bench_" + std::to_string(getpid());
  std::string bin = selfDir() + "/qx_mbsim", spi = base + ".spi", ctl = base + ".ctl";
  char* argv[] = {const_cast<char*>(bin.c_str()), const_cast<char*>(spi.c_str()), const_cast<char*>(ctl.c_str()),
                  nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Descriptor 1 of the child is /dev/null, so its output does not mix with the benchmark report.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  qxsim::SimControlClient control;
  if (posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, environ) != 0 || !control.connect(ctl)) {
    state.SkipWithError("simulator program did not start");
    return;
  }
  control.command("set voltage 3300");
  qxwpi::attachPeer(nullptr, nullptr);
  // The socket path has to be in the environment before wiringPiSetup is called, and is removed
  // afterwards so that it does not reach a later benchmark.
  setenv(qxwpi::kEnvSocket, spi.c_str(), 1);
  if (wiringPiSetup() != 0) {
    state.SkipWithError("no link to the simulator");
  } else {
    pollLoop(state);
  }
  unsetenv(qxwpi::kEnvSocket);
  qxwpi::attachPeer(nullptr, nullptr);
  // The quit command must come before waitpid, which blocks until the simulator has exited.
  control.command("quit");
  waitpid(pid, nullptr, 0);
  posix_spawn_file_actions_destroy(&fa);
}
// Wall-clock time is needed here because CPU time would leave out the work done in the simulator
// process.
BENCHMARK(BM_StatusPollSeparateProcess)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
