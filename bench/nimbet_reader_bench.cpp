// What one beacon reader sustains over a pseudo-terminal: position frames per second
// read, parsed and handed to the motors board, the process CPU time per 1000 frames,
// and the delay from writing one frame to its position reaching the motors board.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "main/main_beacon.h"
#include "main/motors_data.h"
#include "main/robot_utils.h"
#include "main/serial_ports.h"
#include "nimbet/nimbet.h"
#include "nimbet/nimbet_reader.h"
#include "platform/seams/qx_platform.h"
#include "sim/robot/sim_pty.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> positionFrame(int32_t x) {
  std::vector<uint8_t> f = {0xFF, 0x47, 17, 0, 22};
  f.resize(5 + 22, 0);
  for (int i = 0; i < 4; i++) f[9 + i] = static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * i));
  f[5 + 17] = 12;
  uint16_t crc = qxrobot::robot_crc16(f.data(), static_cast<uint16_t>(f.size()));
  f.push_back(static_cast<uint8_t>(crc));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A reader with its port open on a pseudo-terminal in a scratch sandbox.
struct OpenReader {
  std::string root;
  qxsim::SimPty pty;
  qxrobot::QuorvantixNimbet* n = nullptr;
  bool ok = false;

  OpenReader() {
    char tmpl[] = "/tmp/qx_nimbet_bench_XXXXXX";
    root = mkdtemp(tmpl);
    mkdir((root + "/dev").c_str(), 0755);
    platform_set_root(root);
    qxrobot::serial_ports_init();
    qxrobot::motors_board_init();
    qxrobot::serial_ports[1].pd.store(qxrobot::PORT_NIMBET);
    if (!pty.open(root + "/dev/ttyACM1")) return;
    qxrobot::nimbetLastRadioRequest.store(1e12);  // no radio reads mixed into the stream
    qxrobot::selectedPorts[0].store(100);
    qxrobot::selectedPorts[1].store(101);
    n = qxrobot::nimbetCreate(0);
    qxrobot::nimbet_main.store(n);
    qxrobot::nimbetStart(n);
    for (int i = 0; i < 400 && qxrobot::selectedPorts[0].load() != 1; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ok = qxrobot::selectedPorts[0].load() == 1;
  }
  ~OpenReader() {
    qxrobot::nimbet_main.store(nullptr);
    if (n) {
      qxrobot::nimbetJoin(n);
      qxrobot::nimbetDestroy(n);
    }
    pty.close();
    std::system(("rm -rf " + root).c_str());
    platform_reset();
  }
  bool motorsUpdated() {
    std::lock_guard<std::mutex> guard(qxrobot::motorsLock);
    return qxrobot::robotPositionUsound.updated;
  }
  void clearMotors() {
    std::lock_guard<std::mutex> guard(qxrobot::motorsLock);
    qxrobot::robotPositionUsound.updated = false;
  }
};

void BM_ReaderFramesOverPty(benchmark::State& state) {
  OpenReader r;
  if (!r.ok) {
    state.SkipWithError("no pseudo-terminal or the port did not open");
    return;
  }
  const std::vector<uint8_t> frame = positionFrame(1234);
  // Four frames at a time stay under the 128-byte backlog that the reader would discard.
  const size_t batch = 4;
  std::vector<uint8_t> burst;
  for (size_t i = 0; i < batch; i++) burst.insert(burst.end(), frame.begin(), frame.end());
  size_t frames = 0;
  const double cpu0 = cpuSeconds();
  for (auto _ : state) {
    const uint32_t target = qxrobot::nimbetTotalBytes(r.n) + static_cast<uint32_t>(burst.size());
    r.pty.write(burst);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    while (qxrobot::nimbetTotalBytes(r.n) < target && Clock::now() < deadline) std::this_thread::yield();
    if (qxrobot::nimbetTotalBytes(r.n) < target) {
      state.SkipWithError("the reader stopped reading");
      return;
    }
    frames += batch;
  }
  const double cpu = cpuSeconds() - cpu0;
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_1000_frames"] = frames ? cpu * 1e6 / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_ReaderFramesOverPty)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FrameToSetterDelay(benchmark::State& state) {
  OpenReader r;
  if (!r.ok) {
    state.SkipWithError("no pseudo-terminal or the port did not open");
    return;
  }
  const std::vector<uint8_t> frame = positionFrame(777);
  for (auto _ : state) {
    r.clearMotors();
    r.pty.write(frame);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    while (!r.motorsUpdated() && Clock::now() < deadline) std::this_thread::yield();
    if (!r.motorsUpdated()) {
      state.SkipWithError("the position did not arrive");
      return;
    }
  }
}
BENCHMARK(BM_FrameToSetterDelay)->Iterations(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
