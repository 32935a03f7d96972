// The main loop's worst pass while the Android link reconnects: the 1 s tick releases
// the phone and switches it into accessory mode again, against a simulated phone whose
// every control transfer takes the given time (really slept). Reported per tick.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "main/android_ctrl.h"
#include "platform/seams/qx_usb.h"
#include "sim/robot/sim_phone.h"

namespace {

void BM_ReconnectTick(benchmark::State& state) {
  // The link's console lines go to /dev/null while it runs; the results to the console.
  std::fflush(stdout);
  int console = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  qxsim::SimPhone phone;
  qxsim::SimPhoneUsb usb(phone);
  platform_set_usb_hook(&usb);
  qxsim::PhoneFaults slow;
  slow.controlDelayUs = static_cast<uint32_t>(state.range(0)) * 1000u;
  phone.setFaults(slow);
  qxrobot::androidInit();
  for (auto _ : state) {
    state.PauseTiming();
    phone.setMode(qxsim::PhoneMode::normal);
    for (int i = 0; i < 31; i++) qxrobot::androidLinkPass();  // not connected: asks for a reconnect
    state.ResumeTiming();
    qxrobot::androidPassed1Sec();
    if (!qxrobot::androidIsConnected()) state.SkipWithError("the phone was not switched");
  }
  qxrobot::androidDisconnect();
  platform_set_usb_hook(nullptr);
  std::fflush(stdout);
  dup2(console, 1);
  close(console);
  close(null);
}

}  // namespace

BENCHMARK(BM_ReconnectTick)->Arg(0)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
