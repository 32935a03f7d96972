// Costs of the robot's update and filter work: a whole 500000-byte odometry firmware
// transfer through the stand-in library to the simulated motors board on a
// pseudo-terminal (one chunk per call, as one per main-loop pass), and one beacon
// position into the filter when its whole ring lies within the fit window.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "main/localtime.h"
#include "main/motors_board.h"
#include "main/motors_data.h"
#include "main/odo_fw_update.h"
#include "quovapi_standin.h"
#include "main/quovapi_binding.h"
#include "main/sensor_core.h"
#include "main/serial_ports.h"
#include "platform/seams/qx_platform.h"
#include "sim/robot/sim_motors_line.h"

namespace {

// A sandbox root whose ttyACM5 is typed as the motors link.
bool motorsRoot(const std::string& root) {
  for (const char* d : {"/dev", "/dev/serial", "/dev/serial/by-id"}) mkdir((root + d).c_str(), 0755);
  return symlink("../../ttyACM5", (root + "/dev/serial/by-id/usb-Quorvantix_LinkPort-W5N_1-if00").c_str()) == 0;
}

void BM_OdoFwTransfer500k(benchmark::State& state) {
  char tmpl[] = "/tmp/qx_bench_fw_XXXXXX";
  const std::string root = mkdtemp(tmpl) ? tmpl : "";
  qxsim::SimMotorsLine line;
  if (root.empty() || !motorsRoot(root) || !line.start(root + "/dev/ttyACM5") ||
      !qxrobot::quorvantixAPILoadFrom(standInPath().c_str())) {
    state.SkipWithError("no sandbox, stand-in library or pseudo-terminal");
    return;
  }
  platform_set_root(root);
  localtime_init();
  qxrobot::serial_ports_init();
  qxrobot::motors_board_init();
  qxrobot::updateSerialPorts();
  qxrobot::motors_board_check();
  const std::string image = root + "/fw.bin";
  std::vector<char> bytes(qxrobot::ODO_FW_MAX, 0x5A);
  FILE* f = std::fopen(image.c_str(), "wb");
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  int64_t passes = 0;
  // The transfer prints a dot per chunk: the console is set aside meanwhile.
  std::fflush(stdout);
  const int console = dup(STDOUT_FILENO);
  if (!std::freopen("/dev/null", "w", stdout)) state.SkipWithError("no /dev/null");
  for (auto _ : state) {
    qxrobot::startOdoFWUpdate("/fw.bin", "/marker");
    while (qxrobot::odoFwUpdating()) {
      qxrobot::continue_fw_updates();
      passes++;
    }
  }
  std::fflush(stdout);
  dup2(console, STDOUT_FILENO);
  close(console);
  if (line.board().firmwareImage().size() != qxrobot::ODO_FW_MAX) state.SkipWithError("image not assembled");
  state.counters["chunks_per_s"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate);
  qxrobot::quorvantixAPIFree();
  line.stop();
  platform_set_root("");
  unlink(image.c_str());
}
BENCHMARK(BM_OdoFwTransfer500k)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SetNimbetPosFullRing(benchmark::State& state) {
  double now = 1000.0;
  platform_set_monotonic_clock([&now](timespec* ts) {
    ts->tv_sec = static_cast<time_t>(now);
    ts->tv_nsec = static_cast<long>((now - static_cast<double>(ts->tv_sec)) * 1e9);
    return 0;
  });
  qxrobot::SensorCore s;
  // 250 samples 5 ms apart: the whole ring lies within the 2-s window.
  for (size_t i = 0; i < qxrobot::SensorCore::FILTER_SIZE; i++) {
    now += 0.005;
    s.setNimbetPos(1.0f, 2.0f, 0, true);
  }
  for (auto _ : state) {
    now += 0.005;
    s.setNimbetPos(1.0f, 2.0f, 0, true);
    benchmark::DoNotOptimize(s.nimbetXY_filtered());
  }
  platform_set_monotonic_clock(nullptr);
}
BENCHMARK(BM_SetNimbetPosFullRing);

}  // namespace

BENCHMARK_MAIN();
