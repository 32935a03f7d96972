// Costs of the robot's per-pass work without hardware: one main-loop pass with a main
// reader, one user-data block, and the buttons frame assembly per byte.
#include <benchmark/benchmark.h>

#include <cstring>

#include "main/buttons_frame.h"
#include "main/localtime.h"
#include "main/main_beacon.h"
#include "main/motors_data.h"
#include "main/robot_loop.h"
#include "main/robot_state.h"
#include "main/user_data.h"
#include "nimbet/nimbet.h"
#include "platform/seams/qx_platform.h"

namespace {

// A pass between ticks (the clock stands still, so no tick fires and nothing prints).
void BM_LoopPass(benchmark::State& state) {
  platform_set_monotonic_clock([](timespec* ts) {
    ts->tv_sec = 1000;
    ts->tv_nsec = 0;
    return 0;
  });
  localtime_init();
  qxrobot::motors_board_init();
  qxrobot::QuorvantixNimbet reader;
  qxrobot::PositionValue record;
  reader.positionBuffer = &record;
  reader.isWorking = true;
  reader.address = 5;
  qxrobot::nimbet_1 = &reader;
  qxrobot::nimbet_main.store(&reader);
  qxrobot::RobotTicks ticks;
  qxrobot::robotTicksStart(ticks, getCurrentTimeSec());
  for (auto _ : state) {
    record.ready = true;
    record.processed = false;
    qxrobot::robotLoopPass(ticks);
  }
  qxrobot::nimbet_main.store(nullptr);
  qxrobot::nimbet_1 = nullptr;
  reader.positionBuffer = nullptr;
  platform_set_monotonic_clock(nullptr);
}
BENCHMARK(BM_LoopPass);

void BM_UserDataBlock(benchmark::State& state) {
  qxrobot::motors_board_init();
  uint8_t buf[qxrobot::USER_DATA_MAX + 1];
  for (auto _ : state) benchmark::DoNotOptimize(qxrobot::prepareUserDataForNimbet(buf));
}
BENCHMARK(BM_UserDataBlock);

void BM_ButtonsFrameBytes(benchmark::State& state) {
  uint8_t frame[qxrobot::BUTTONS_FRAME_SIZE];
  qxrobot::buttonsFrameBuild(0x12345678, frame);
  qxrobot::ButtonsFrameAssembler a;
  for (auto _ : state)
    for (uint8_t b : frame) benchmark::DoNotOptimize(a.push(b));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sizeof frame));
}
BENCHMARK(BM_ButtonsFrameBytes);

}  // namespace

BENCHMARK_MAIN();
