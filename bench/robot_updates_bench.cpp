// Costs of the robot's update and filter work: a whole 500000-byte odometry firmware
// transfer through the stand-in library to the simulated motors board on a
// pseudo-terminal (one chunk per call, as one per main-loop pass) while a beacon reader
// serves a simulated beacon streaming positions on another one, and one beacon
// position into the filter when its whole ring lies within the fit window.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "beacon_reader_bench.h"
#include "main/localtime.h"
#include "main/motors_board.h"
#include "main/odo_fw_update.h"
#include "quovapi_standin.h"
#include "main/quovapi_binding.h"
#include "main/sensor_core.h"
#include "sim/robot/sim_beacon.h"
#include "sim/robot/sim_motors_line.h"

namespace {

// The beacon on ttyACM1 and the motors board on ttyACM5, typed by their by-id links.
bool linkPorts(const std::string& root) {
  for (const char* d : {"/dev/serial", "/dev/serial/by-id"}) mkdir((root + d).c_str(), 0755);
  const std::string byId = root + "/dev/serial/by-id/";
  return symlink("../../ttyACM1", (byId + "usb-Quorvantix_Nimbet_12-if00").c_str()) == 0 &&
         symlink("../../ttyACM5", (byId + "usb-Quorvantix_LinkPort-W5N_1-if00").c_str()) == 0;
}

bool writeImage(const std::string& path) {
  std::vector<char> bytes(qxrobot::ODO_FW_MAX, 0x5A);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

// The simulated beacon's position stream (every 10 ms) written into the reader's
// pseudo-terminal until stopped.
class BeaconStream {
 public:
  explicit BeaconStream(qxsim::SimPty& pty) : pty_(pty) {
    beacon_.setPeriod(0.01, 0);
    thread_ = std::thread([this] { run(); });
  }
  ~BeaconStream() { stop(); }
  void stop() {
    running_.store(false);
    if (thread_.joinable()) thread_.join();
  }
  size_t bytesSent() const { return sent_.load(); }

 private:
  void run() {
    const auto start = std::chrono::steady_clock::now();
    while (running_.load()) {
      const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const qxsim::BeaconBytes frames = beacon_.due(now);
      if (!frames.empty() && pty_.write(frames)) sent_ += frames.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  qxsim::SimPty& pty_;
  qxsim::SimBeacon beacon_;
  std::atomic<bool> running_{true};
  std::atomic<size_t> sent_{0};
  std::thread thread_;
};

// Every chunk of a 500000-byte image, one per call as the main loop makes them.
int64_t transferImage() {
  int64_t passes = 0;
  // The transfer prints a dot per chunk: the console is set aside meanwhile.
  std::fflush(stdout);
  const int console = dup(STDOUT_FILENO);
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  qxrobot::startOdoFWUpdate("/fw.bin", "/marker");
  while (qxrobot::odoFwUpdating()) {
    qxrobot::continue_fw_updates();
    passes++;
  }
  std::fflush(stdout);
  dup2(console, STDOUT_FILENO);
  close(console);
  return passes;
}

void BM_OdoFwTransfer500kWhileBeaconServed(benchmark::State& state) {
  qxsim::SimMotorsLine line;
  OpenReader reader([&line](const std::string& root) {
    return linkPorts(root) && writeImage(root + "/fw.bin") && line.start(root + "/dev/ttyACM5");
  });
  if (!reader.ok || !qxrobot::quorvantixAPILoadFrom(standInPath().c_str())) {
    state.SkipWithError("no sandbox, stand-in library or pseudo-terminal");
    return;
  }
  localtime_init();
  qxrobot::updateSerialPorts();
  qxrobot::motors_board_check();
  BeaconStream stream(reader.pty);
  const uint32_t readBefore = qxrobot::nimbetTotalBytes(reader.n);
  int64_t passes = 0;
  for (auto _ : state) passes += transferImage();
  stream.stop();
  // Whatever is still in the line reaches the reader within a moment.
  for (int i = 0; i < 100 && qxrobot::nimbetTotalBytes(reader.n) - readBefore < stream.bytesSent(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const size_t beaconRead = qxrobot::nimbetTotalBytes(reader.n) - readBefore;
  if (line.board().firmwareImage().size() != qxrobot::ODO_FW_MAX) state.SkipWithError("image not assembled");
  if (stream.bytesSent() == 0 || beaconRead < stream.bytesSent()) state.SkipWithError("the beacon was not served");
  state.counters["chunks_per_s"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate);
  state.counters["beacon_bytes_per_s"] =
      benchmark::Counter(static_cast<double>(beaconRead), benchmark::Counter::kIsRate);
  qxrobot::quorvantixAPIFree();
  line.stop();
}
BENCHMARK(BM_OdoFwTransfer500kWhileBeaconServed)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
