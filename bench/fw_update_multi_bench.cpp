// The multi-device update of the largest image, 8192 packets, to 30 simulated devices of
// one product: every packet through the host's command entry (its pacing, three
// broadcasts each), then the end of packets and the status round of request 46 through
// the radio driver until every device has reported. The pacing runs on a clock of the
// benchmark's own, moved by the update's pauses, so the paced figures are those of the
// board: total time of the packets, packets per second, and the longest a host request
// waits behind one packet command (the main thread is in it meanwhile). Wall time is the
// processor's cost plus the link's own air-time pauses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "fw_update/fw_remote_update.h"
#include "fw_update/fw_update_multi.h"
#include "host_bench_board.h"
#include "platform/seams/qx_platform.h"
#include "sim/radio/sim_radio_world.h"
#include "soft_functions/cc_radio.h"

namespace {

constexpr uint16_t kPackets = FW_PACKETS_MAX;
constexpr uint8_t kDevices = 30;
constexpr uint8_t kType = 22;

double clockSec = 1000.0;

void useBenchClock() {
  platform_set_monotonic_clock([](timespec* ts) {
    ts->tv_sec = static_cast<time_t>(clockSec);
    ts->tv_nsec = static_cast<long>((clockSec - static_cast<double>(ts->tv_sec)) * 1e9);
    return 0;
  });
  platform_set_sleep_hook([](uint32_t us) { clockSec += us / 1e6; });
  qxwpi::setDelayHook([](unsigned ms) { clockSec += ms / 1e3; });
}

void restoreClock() {
  platform_set_monotonic_clock(nullptr);
  platform_set_sleep_hook(nullptr);
}

std::vector<uint8_t> command(uint8_t id, std::vector<uint8_t> data) {
  data.insert(data.begin(), id);
  data.resize(FW_UPDATE_MULTI_STATUS_SIZE, 0);
  return data;
}

// One host request through the whole entry: [255][16][0xFA20][0][0][128][command].
void hostCommand(qxsim::SimMotherboard& sim, const std::vector<uint8_t>& cmd) {
  std::vector<uint8_t> rq = {0xFF, 16, 0x20, 0xFA, 0, 0, FW_UPDATE_MULTI_STATUS_SIZE};
  rq.insert(rq.end(), cmd.begin(), cmd.end());
  hostBenchSend(sim, std::move(rq));
}

void BM_MultiUpdate8192PacketsTo30Devices(benchmark::State& state) {
  qxsim::SimMotherboard sim;
  qxsim::SimRadioWorld world;
  hostBenchAttach(sim);
  useBenchClock();
  sim.setWorld(&world);
  ccRadioSettings.radioBitRate = 500000;
  for (uint8_t a = 1; a <= kDevices; ++a) {
    qxsim::SimDeviceIdentity id;
    id.address = a;
    id.hardwareType = kType;
    world.addDevice(id);
    router.addDevice(a, amActiveVisible, nullptr)->version.device_type = kType;
  }
  double pacedSec = 0, longestSec = 0, roundSec = 0;
  for (auto _ : state) {
    fw_update_multi_reset();
    hostCommand(sim, command(fwcmdInit, {kType, kPackets & 0xFF, kPackets >> 8}));
    const double start = clockSec;
    for (uint16_t i = 0; i < kPackets; ++i) {
      std::vector<uint8_t> data(1 + FW_PACKET_DATA + 2, static_cast<uint8_t>(i));
      data[33] = static_cast<uint8_t>(i);
      data[34] = static_cast<uint8_t>(i >> 8);
      const double before = clockSec;
      hostCommand(sim, command(fwcmdPacket, data));
      longestSec = std::max(longestSec, clockSec - before);
    }
    pacedSec = clockSec - start;
    hostCommand(sim, command(fwcmdEndOfPackets, {}));
    const double roundStart = clockSec;
    for (int pass = 0; fw_update_multi_view().fwupdState == fwumReadStatus && pass < 200000; ++pass) {
      clockSec += 0.001;
      if (pi2m_poll_status()) router_dev_com_send_needed_radio_request();
      if (pass % 100 == 99) fw_update_multi_passed_100ms();
    }
    roundSec = clockSec - roundStart;
    if (fw_update_multi_view().fwupdState != fwumFinishedOk) state.SkipWithError("the update did not finish");
  }
  state.counters["paced_total_s"] = pacedSec;
  state.counters["packets_per_s"] = kPackets / pacedSec;
  state.counters["longest_host_wait_ms"] = longestSec * 1e3;
  state.counters["status_round_s"] = roundSec;
  sim.setWorld(nullptr);
  fw_update_multi_reset();
  fw_remote_update_reset();
  ccRadioSettingsClear();
  restoreClock();
  hostBenchDetach();
}
BENCHMARK(BM_MultiUpdate8192PacketsTo30Devices)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
