// One broadcast map upload round of the inverse system: 60 owls in 15 frozen submaps of
// four and 30 mobile beacons, the modem's router, request layer and radio answers
// in-process against the simulated board and radio world on a fake clock (1 ms a pass).
// The round starts when the map broadcast time passes (the router plans the schedules,
// owl positions, mobiles' own positions and submap settings) and ends when no upload
// request is left raised on any device and no confirmation window is open. Reported:
// the radio frames handed to the board (all of them, and the upload ones - functions 95,
// 96, 97 and 115 - broadcast and addressed) and the simulated time the round took.
#include <benchmark/benchmark.h>


#include "Device/device_requests.h"
#include "Device/mobile_device.h"
#include "bench_board.h"
#include "bench_devices.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "map/submap.h"
#include "quiet_console.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_ia.h"
#include "router/router_schedule_ia.h"
#include "sim/radio/sim_radio_world.h"
#include "soft_functions/cc_radio.h"
#include "soft_functions/cflash.h"
#include "support/fake_clock.h"
#include "support/router_reset.h"

namespace {

constexpr int kOwls = 60, kMobiles = 30, kPerSubmap = 4;
constexpr uint8_t kOwlType = 22, kMobileType = 23;
constexpr uint8_t kUploadIds[] = {DEV_RQ_SCHEDULE, 41, DEV_RQ_OWL_POS_FOR_NIMBET, DEV_RQ_SUBMAP_SETTINGS,
                                  DEV_RQ_ZONE_SETTINGS, DEV_RQ_NIMBET_POS};
constexpr double kPassSec = 0.001;
constexpr double kRoundLimitSec = 600.0;
constexpr uint8_t kAutoUpload = 0x02;  // router control word 2

bool uploadFunction(uint8_t f) { return f == 95 || f == 96 || f == 97 || f == 115; }

class UploadSite {
 public:
  UploadSite() {
    board_.setWorld(&world_);
    benchBoardAttach(board_, [this](unsigned ms) { clock.advance(ms / 1000.0); });
    systemOptions = 1;
    router_ia_init();
    ccRadioSettings.radioBitRate = 500000;
    saveable_data_cflash.router_saveable.controlWord2 |= kAutoUpload;
    Map* map = router.getMap();
    map->deleteAllSubmaps();
    for (int i = 0; i < kOwls; ++i) add(static_cast<uint8_t>(i + 1), kOwlType);
    for (int k = 0; k < kOwls / kPerSubmap; ++k) {
      map->addSubmap(static_cast<uint8_t>(k));
      Submap* sm = map->findSubmapByID(static_cast<uint8_t>(k));
      for (int j = 0; j < kPerSubmap; ++j) sm->addDevice(static_cast<uint8_t>(kPerSubmap * k + j + 1), true);
      sm->setFrozen(true);
    }
    for (int m = 0; m < kMobiles; ++m) mobileDeviceReplace(add(static_cast<uint8_t>(kOwls + 1 + m), kMobileType));
    router.setControlWord(RCW_MAP_FROZEN);
    calcTimeResetTiming_ia(false);
  }
  ~UploadSite() {
    qxtest::deleteDevicesButModem(router);
    router.getMap()->deleteAllSubmaps();
    router.getMap()->addSubmap(0);
    saveable_data_cflash.router_saveable.controlWord2 &= static_cast<uint8_t>(~kAutoUpload);
    systemOptions = 0;
    benchBoardDetach();
    board_.setWorld(nullptr);
  }
  UploadSite(const UploadSite&) = delete;
  UploadSite& operator=(const UploadSite&) = delete;

  struct Round {
    size_t frames = 0, uploadBroadcasts = 0, uploadAddressed = 0;
    double seconds = 0;
    bool ended = false;
  };

  // One round from the map broadcast time on, pass by pass.
  Round runRound() {
    board_.clearCaptures();
    const double start = clock.now();
    router.sendTimeResetTimingsTimeSec = start;
    Round r;
    while (clock.now() - start < kRoundLimitSec) {
      clock.advance(kPassSec);
      pi2m_poll_status();
      router.service();
      router_dev_com_send_needed_radio_request();
      if (clock.now() - start > 0.01 && !uploadPending()) {
        r.ended = true;
        break;
      }
    }
    r.seconds = clock.now() - start;
    for (const qxsim::SimRadioTx& tx : board_.radioTx()) {
      r.frames++;
      if (tx.data.empty() || !uploadFunction(tx.data[0])) continue;
      (tx.address == 0 ? r.uploadBroadcasts : r.uploadAddressed)++;
    }
    return r;
  }

  FakeClock clock{1000.0};

 private:
  Device* add(uint8_t a, uint8_t type) {
    Device* d = benchKnownDevice(a, type, Vector3int((a % 8) * 5000, (a / 8) * 5000, 0));
    qxsim::SimDeviceIdentity id;
    id.address = a;
    id.hardwareType = type;
    world_.addDevice(id);
    return d;
  }
  bool uploadPending() const {
    if (nimbetsReadoutTimeNow()) return true;
    for (uint8_t i = 1; i < router.getDevicesCount(); ++i)
      for (uint8_t id : kUploadIds)
        if (getDeviceRequestFlag(router.getDevice(i), id)) return true;
    return false;
  }

  qxsim::SimMotherboard board_;
  qxsim::SimRadioWorld world_;
};

// Argument: the rounds run before the one measured (0: the mobiles hold no schedule yet,
// so none can confirm a broadcast that comes before its schedule).
void BM_BroadcastUploadRound(benchmark::State& state) {
  QuietConsole quiet;
  UploadSite site;
  for (int64_t i = 0; i < state.range(0); ++i) site.runRound();
  UploadSite::Round r;
  for (auto _ : state) r = site.runRound();
  if (!r.ended) state.SkipWithError("the round did not end");
  state.counters["owls"] = kOwls;
  state.counters["mobiles"] = kMobiles;
  state.counters["frames"] = static_cast<double>(r.frames);
  state.counters["upload_broadcast"] = static_cast<double>(r.uploadBroadcasts);
  state.counters["upload_addressed"] = static_cast<double>(r.uploadAddressed);
  state.counters["sim_seconds"] = r.seconds;
}
BENCHMARK(BM_BroadcastUploadRound)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
