// What one beacon reader sustains over a pseudo-terminal: position frames per second
// read, parsed and handed to the motors board, the process CPU time per 1000 frames,
// and the delay from writing one frame to its position reaching the motors board.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "beacon_reader_bench.h"
#include "main/robot_utils.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds a 29-byte frame: five header bytes, 22 payload bytes and a CRC over those 27, low byte
// first. x is stored little-endian at offset 9, so 1234 becomes D2 04 00 00. The cast to unsigned
// before the shift gives negative values their two's complement bytes.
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

// User plus system time of all threads in the process, so the yielding wait of the benchmark loop
// counts as well as the reader's work.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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
  // At 29 bytes a frame the burst is 116 bytes; a fifth frame would make it 145 and break the
  // limit.
  for (size_t i = 0; i < batch; i++) burst.insert(burst.end(), frame.begin(), frame.end());
  size_t frames = 0;
  const double cpu0 = cpuSeconds();
  for (auto _ : state) {
    // The target is taken before the write, since the reader may count bytes as soon as they are
    // sent. Waiting for it means the next burst starts only when this one has been read, so bursts
    // never pile up.
    const uint32_t target = qxrobot::nimbetTotalBytes(r.n) + static_cast<uint32_t>(burst.size());
    r.pty.write(burst);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    while (qxrobot::nimbetTotalBytes(r.n) < target && Clock::now() < deadline) std::this_thread::yield();
    // The wait ends on either condition, so the total is checked again to tell a finished burst
    // from a timeout.
    if (qxrobot::nimbetTotalBytes(r.n) < target) {
      state.SkipWithError("the reader stopped reading");
      return;
    }
    frames += batch;
  }
  const double cpu = cpuSeconds() - cpu0;
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  // The factor 1e6 turns seconds into milliseconds and one frame into 1000: 0.5 s over 8000 frames
  // gives 62.5.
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
    // Without this the update left by the previous frame would end the wait at once. Clearing
    // comes before the write so that a fast reader's update is not wiped.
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
