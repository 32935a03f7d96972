// The non-inverse cycle's modem-side work: planning one cycle and building its time
// reset (time_reset_prepare_request_nia) with 4, 64 and 254 devices over 1, 16 and 60
// submaps, and one whole cycle (plan, the answers of the simulated beacons taken, the
// map update) with 4 and 64 beacons. The beacons stand on a 10 m grid, each submap a
// grid cell while there are cells, the mobile is tracked in submap 0; the map is frozen.
#include <benchmark/benchmark.h>
#include <wiringPi.h>

#include <cmath>
#include <vector>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "main/mboard_gpio.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "protocols/pi2mboard.h"
#include "sim/mboard/sim_motherboard.h"
#include "map/map.h"
#include "map/submap.h"
#include "protocols/mb_master_answers.h"
#include "router/router.h"
#include "router/router_nia.h"
#include "router/us_cycle.h"
#include "sim/radio/sim_measure.h"
#include "soft_functions/cc_radio.h"
#include "soft_functions/cflash.h"
#include "bench_board.h"
#include "support/fake_clock.h"
#include "support/router_reset.h"

namespace {

constexpr uint8_t kMobile = 255 - 1;
constexpr int32_t kSpacing = 10000;

// The modem with its in-process motherboard (the stream output has a board to talk to).
class Site {
 public:
  Site(int beacons, int submaps) : cols_(static_cast<int>(std::ceil(std::sqrt(beacons)))) {
    board_.setCaptureLimit(16);
    benchBoardAttach(board_, [this](unsigned ms) { clock.advance(ms / 1000.0); });
    systemOptions = 0;
    ccRadioSettings.radioBitRate = 500000;
    router.unfreezeEndTimeSec = 0.0;
    router.unfrozenTrack = true;
    saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 1;
    Map* map = router.getMap();
    map->deleteAllSubmaps();
    for (int i = 0; i < beacons; ++i) addBeacon(i);
    for (int k = 0; k < submaps; ++k) addSubmap(k, beacons);
    for (uint8_t i = 0; i < map->getSubmapCount(); ++i) map->getSubmap(i)->setFrozen(true);
    router.setControlWord(RCW_MAP_FROZEN);
    Device* d = router.addDevice(kMobile, amActiveVisible, nullptr);
    d->version.device_type = 23;
    mobile_ = mobileDeviceReplace(d);
    mobile_->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
    mobile_->currentSubmapId = 0;
    world.place(kMobile, {2000, 3000, 0});
    router.unfreezeEndTimeSec = 0.0;
  }
  ~Site() {
    qxtest::deleteDevicesButModem(router);
    router.getMap()->deleteAllSubmaps();
    router.getMap()->addSubmap(0);
    benchBoardDetach();
  }
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  MobileDevice* mobile() { return mobile_; }

  FakeClock clock{1000.0};
  qxsim::SimMeasureWorld world;

 private:
  Vector3int place(int i) const { return Vector3int((i % cols_) * kSpacing, (i / cols_) * kSpacing, 0); }

  void addBeacon(int i) {
    const uint8_t a = static_cast<uint8_t>(i + 1);
    Device* d = router.addDevice(a, amActiveVisible, nullptr);
    d->version.device_type = 22;
    d->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
    d->map_data.posGlobal.posMm = place(i);
    d->map_data.posGlobal.mapPosState = ultrasound;
    const Vector3int p = place(i);
    world.place(a, {double(p.x), double(p.y), 0.0});
  }

  void addMember(Submap* sm, int i) {
    const uint8_t a = static_cast<uint8_t>(i + 1);
    if (sm->addDevice(a, true)) sm->findSubmapDevice(a)->posMm = place(i);
  }

  // Submap k is grid cell k while the grid has cells, else four beacons round robin.
  void addSubmap(int k, int beacons) {
    Map* map = router.getMap();
    map->addSubmap(static_cast<uint8_t>(k));
    Submap* sm = map->findSubmapByID(static_cast<uint8_t>(k));
    sm->controlWord &= static_cast<uint8_t>(~SM_CW_MODE_3D);
    const int cellCols = cols_ - 1;
    const int col = cellCols > 0 ? k % cellCols : 0, row = cellCols > 0 ? k / cellCols : 0;
    const int corner = row * cols_ + col;
    if (cellCols > 0 && corner + cols_ + 1 < beacons) {
      for (int m : {corner, corner + 1, corner + cols_ + 1, corner + cols_}) addMember(sm, m);
    } else {
      for (int j = 0; j < 4; ++j) addMember(sm, (4 * k + j) % beacons);
    }
  }

  qxsim::SimMotherboard board_;
  int cols_;
  MobileDevice* mobile_ = nullptr;
};

void BM_TimeResetPrepare(benchmark::State& state) {
  Site site(static_cast<int>(state.range(0)) - 1, static_cast<int>(state.range(1)));
  uint8_t frame[TIME_RESET_NIA_BUF];
  uint32_t bytes = 0;
  for (auto _ : state) {
    bytes += time_reset_prepare_request_nia(site.mobile(), frame);
    site.mobile()->setWaitingTRAnswer(false);
    benchmark::DoNotOptimize(frame);
  }
  state.counters["devices"] = router.getDevicesCount();
  state.counters["submaps"] = router.getMap()->getSubmapCount();
  state.counters["frame"] = bytes / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TimeResetPrepare)->ArgsProduct({{4, 64, 254}, {1, 16, 60}});

// The simulated beacons' side (reading the frame, measuring) is left out of the time.
void BM_OneCycle(benchmark::State& state) {
  const int beacons = static_cast<int>(state.range(0));
  Site site(beacons, beacons / 4);
  uint8_t frame[TIME_RESET_NIA_BUF];
  int fixes = 0;
  for (auto _ : state) {
    const uint8_t len = time_reset_prepare_request_nia(site.mobile(), frame);
    state.PauseTiming();
    qxsim::SimTimeReset q;
    std::string why;
    std::vector<qxsim::SimPlannedAnswer> answers;
    if (qxsim::simDecodeTimeReset(frame + 1, len, &q, &why))
      answers = site.world.answersToTimeReset(q, 0.0, [](size_t) { return 0.001; });
    state.ResumeTiming();
    firstRxBeaconReply_nia = true;
    for (const qxsim::SimPlannedAnswer& a : answers)
      mb_master_process_frame(a.frame.data(), static_cast<uint16_t>(a.frame.size()));
    site.mobile()->map_data.posGlobal.mapPosState = notReady;
    router.mapUpdateAfterCycle(kMobile, true);
    fixes += site.mobile()->getMapPosState() != notReady ? 1 : 0;
    site.clock.advance(0.125);
  }
  state.counters["beacons"] = beacons;
  state.counters["fix_ratio"] = fixes / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OneCycle)->Arg(4)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
