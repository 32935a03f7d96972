// Cost of one library call through the stand-in positioning API library and the
// simulated motors board on a pseudo-terminal (in-process, served by a thread): the
// telemetry read of every 100-ms tick and a position send of every beacon position.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "quovapi_standin.h"
#include "main/quovapi_binding.h"
#include "sim/robot/sim_motors_line.h"

namespace {

template <bool (*Call)()>
void BM_LibraryCall(benchmark::State& state) {
  char tmpl[] = "/tmp/qx_bench_XXXXXX";
  std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
  std::string link = dir + "/motors";
  qxsim::SimMotorsLine line;
  if (!line.start(link) || !qxrobot::quorvantixAPILoadFrom(standInPath().c_str()) ||
      !qxrobot::qxOpenPortByName(link.c_str())) {
    state.SkipWithError("no stand-in library or no pseudo-terminal");
    return;
  }
  for (auto _ : state)
    if (!Call()) state.SkipWithError("call failed");
  qxrobot::quorvantixAPIFree();
  line.stop();
  rmdir(dir.c_str());
}

bool readTelemetry() {
  qxrobot::QuorvantixRobotTelemetry t{};
  return qxrobot::qxGetRobotTelemetry(255, &t);
}

bool sendPosition() { return qxrobot::qxSetRobotPosition(255, qxrobot::QuorvantixRobotPosition{}); }

BENCHMARK_TEMPLATE(BM_LibraryCall, readTelemetry)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_LibraryCall, sendPosition)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
