// The stream output under load: 32 mobiles positioned every 62.5 ms cycle with quality,
// raw-distance and telemetry frames on and the UART busy half of the time, counted per
// frame kind over simulated seconds (none may starve); and the cost of one stream
// service pass with 4 and 250 devices listed.
#include <benchmark/benchmark.h>
#include <wiringPi.h>

#include <map>

#include "Device/mobile_device.h"
#include "main/localtime.h"
#include "main/mboard_gpio.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "protocols/pi2mboard.h"
#include "protocols/stream_serial.h"
#include "router/router.h"
#include "sim/mboard/sim_motherboard.h"
#include "soft_functions/cflash.h"
#include "support/fake_clock.h"

namespace {

constexpr uint8_t kBeaconType = 22;
constexpr uint8_t kNimbetType = 23;

std::map<uint16_t, int64_t>& framesByCode() {
  static std::map<uint16_t, int64_t> counts;
  return counts;
}

bool countFrame(const StreamLogItem* item) {
  if (item->dataType == STREAM_LOG_TYPE_FRAME && item->dataSize > 3)
    framesByCode()[static_cast<uint16_t>(item->dataPtr[2] | item->dataPtr[3] << 8)]++;
  return true;
}

// The modem with its in-process motherboard, n devices (mobiles first) and every
// follow-up frame kind switched on.
class StreamScene {
 public:
  StreamScene(int mobiles, int beacons) : clock_(1000.0) {
    sim_.setCaptureLimit(1000);
    qxwpi::attachPeer(sim_.pinBank(), &sim_);
    qxwpi::setDelayHook([this](unsigned ms) { clock_.advance(ms / 1000.0); });
    wiringPiSetup();
    gpio4motherboard_init();
    motherboard_spi_init();
    pi2m_init();
    localtime_init();
    tmode_saveable& m = saveable_data_cflash.mode_saveable;
    m.protocol_flags = 0x80;            // binary frames, quality frames on
    m.interfacesControlFlags = 0xA0;    // raw distances and telemetry on
    m.mode_b9 = 0;
    m.telemetryInterval = 1;
    saveable_data_cflash.router_saveable.minUsSignalQuality = 0;
    router.controlWord = RCW_HIGH_RESOLUTION;
    stream_serial_init();
    stream_serial_set_log_sink(countFrame);
    for (int i = 0; i < mobiles; i++) add(new MobileDevice(0), kNimbetType, static_cast<uint8_t>(10 + i));
    for (int i = 0; i < beacons; i++) add(new Device(0), kBeaconType, static_cast<uint8_t>(10 + mobiles + i));
  }
  ~StreamScene() {
    while (router.devicesList.getCount() > 1) {
      Device* d = router.devicesList.getByIndex(1);
      router.devicesList.remove(d->address);
      delete d;
    }
    stream_serial_set_log_sink(nullptr);
    motherBoardStatus.flags = 0;
    qxwpi::attachPeer(nullptr, nullptr);
    qxwpi::setDelayHook(nullptr);
  }

  // A time reset went on air.
  static void timeReset(uint32_t stamp) {
    reset_serial_buf_nimbets();
    setUltrasoundTxTimestamp(stamp);
  }
  // Mobile i has its new position and ranges.
  static void position(int i) {
    const uint8_t a = static_cast<uint8_t>(10 + i);
    router.router_last_us_ranges_stream[i % LAST_US_RANGES_RING] = {static_cast<uint8_t>(200 + i % 4), a, 3000u};
    set_stream_serial_nimbet(router.findDevice(a));
    serialSendFrameAfterMapUpdate();
  }

  FakeClock& clock() { return clock_; }

 private:
  static void add(Device* d, uint8_t type, uint8_t address) {
    d->address = address;
    d->version.device_type = type;
    d->map_data.posGlobal.posMm.set(address * 100, -address * 50, 1000);
    d->map_data.posGlobal.mapPosState = ultrasound;
    d->map_data.posGlobal.trustPercents = 90;
    d->map_data.map_flags |= 0x01;
    router.devicesList.add(d);
  }

  FakeClock clock_;
  qxsim::SimMotherboard sim_;
};

// One simulated second per iteration: 16 cycles of 62.5 ms, a main-loop pass every
// 0.25 ms, the UART busy for the second half of every 4 ms; the 32 positions of a cycle
// arrive spread over it, each while the UART is as it happens to be.
void BM_StreamLoad32Mobiles(benchmark::State& state) {
  constexpr int kMobiles = 32;
  StreamScene scene(kMobiles, 8);
  framesByCode().clear();
  int64_t seconds = 0;
  for (auto _ : state) {
    for (int cycle = 0; cycle < 16; cycle++) {
      StreamScene::timeReset(getWorkTimeStampMs());
      for (int pass = 0; pass < 250; pass++) {
        scene.clock().advance(0.00025);
        motherBoardStatus.flags = (pass % 16) >= 8 ? MBS_UART_BUSY : 0u;
        if (pass % 7 == 0 && pass / 7 < kMobiles) StreamScene::position(pass / 7);
        stream_serial_service();
      }
    }
    seconds++;
  }
  state.counters["positions_offered_per_s"] = 16.0 * kMobiles;
  const std::pair<const char*, uint16_t> kinds[] = {{"position_per_s", SDC_POSITION_MM},
                                                    {"quality_per_s", SDC_QUALITY},
                                                    {"raw_distances_per_s", SDC_RAW_DISTANCES},
                                                    {"telemetry_per_s", SDC_TELEMETRY},
                                                    {"beacons_per_s", SDC_BEACONS_MM}};
  for (const auto& k : kinds)
    state.counters[k.first] = static_cast<double>(framesByCode()[k.second]) / static_cast<double>(seconds);
}
BENCHMARK(BM_StreamLoad32Mobiles)->Unit(benchmark::kMillisecond);

// One stream service pass (1 ms apart on the work-time clock), a position every 62
// passes: the frames it sends go through the in-process motherboard link.
void BM_StreamServicePass(benchmark::State& state) {
  const int devices = static_cast<int>(state.range(0));
  StreamScene scene(1, devices - 1);
  int64_t pass = 0;
  for (auto _ : state) {
    scene.clock().advance(0.001);
    if (pass++ % 62 == 0) {
      StreamScene::timeReset(getWorkTimeStampMs());
      StreamScene::position(0);
    }
    stream_serial_service();
  }
}
BENCHMARK(BM_StreamServicePass)->Arg(4)->Arg(250);

// A pass with nothing to send: the periodic checks, the telemetry selection, the drain test.
void BM_StreamServiceIdlePass(benchmark::State& state) {
  StreamScene scene(1, static_cast<int>(state.range(0)) - 1);
  stream_serial_service();  // the first pass sends the first beacons frame
  for (auto _ : state) stream_serial_service();
}
BENCHMARK(BM_StreamServiceIdlePass)->Arg(4)->Arg(250);

// Building the beacons frame of every 10 s (the walk over the device list), no link.
void BM_StreamBeaconsFrameBuild(benchmark::State& state) {
  StreamScene scene(1, static_cast<int>(state.range(0)) - 1);
  uint8_t buf[STREAM_TX_BUFFER_SIZE];
  for (auto _ : state) benchmark::DoNotOptimize(prepare_serial_output_frame(STREAM_PACKET_DATA, SDC_BEACONS_MM, buf, false));
}
BENCHMARK(BM_StreamBeaconsFrameBuild)->Arg(4)->Arg(250);

}  // namespace

BENCHMARK_MAIN();
