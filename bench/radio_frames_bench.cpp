// Building the radio frames that grow with the device list, at its full 255 devices:
// the coordinates item of every device (each with four ranges, so every entry is
// filled and saturated where needed), and the sleeping-devices list from a list of
// 255 devices of mixed states with a wake mask.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "protocols/mb_master_frames.h"

namespace {

constexpr size_t kDevices = 255;

void BM_CoordinatesItemsFor255Devices(benchmark::State& state) {
  std::vector<MbCoordinates> devices(kDevices);
  for (size_t i = 0; i < kDevices; i++) {
    MbCoordinates& c = devices[i];
    c.address = static_cast<uint8_t>(i + 1);
    c.highResolution = state.range(0) != 0;
    for (uint8_t k = 0; k < 4; k++) c.ranges[k] = {static_cast<uint8_t>(k + 1), static_cast<uint32_t>(i * 400 + k)};
    c.rangeCount = 4;
    c.rangesRead = static_cast<uint8_t>(i % 9);
    c.trust = 90;
  }
  MbMasterFrame f;
  for (auto _ : state) {
    for (const MbCoordinates& c : devices) {
      mb_master_build_coordinates(&f, c);
      benchmark::DoNotOptimize(f.bytes);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kDevices));
}
BENCHMARK(BM_CoordinatesItemsFor255Devices)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SleepingListFor255Devices(benchmark::State& state) {
  std::vector<MbListedDevice> devices(kDevices);
  for (size_t i = 0; i < kDevices; i++)
    devices[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i % 3)};  // visible, lost, sleeping
  uint8_t disabled[32] = {};
  disabled[31] = 0x80;
  uint32_t wake[8] = {};
  for (int w = 0; w < 8; w++) wake[w] = 0x0F0F0F0Fu;
  uint8_t mask[32];
  MbMasterFrame f;
  for (auto _ : state) {
    mb_master_sleeping_mask(mask, disabled, wake, devices.data(), devices.size());
    mb_master_build_sleeping_list(&f, mask);
    benchmark::DoNotOptimize(f.bytes);
  }
}
BENCHMARK(BM_SleepingListFor255Devices)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
