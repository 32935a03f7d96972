// Planning a multi-frequency cycle: the transmitter list, the receivers of every
// mobile of the cycle, the timings and the time-reset frame
// (time_reset_prepare_request_nia), for 254 devices (the modem, 245 beacons, eight
// mobiles each on its own frequency) over 60 submaps, with and without total emission.
// The beacons stand on a 10 m grid, submap k holding four neighbours; mobile k is
// tracked in submap 7k, the whole map is frozen.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "map/submap.h"
#include "router/router.h"
#include "router/router_mfnia.h"
#include "router/router_nia.h"
#include "router/us_cycle.h"
#include "soft_functions/cc_radio.h"
#include "soft_functions/cflash.h"
#include "support/fake_clock.h"

namespace {

constexpr int kBeacons = 245, kSubmaps = 60;
constexpr uint8_t kFirstMobile = 246;
constexpr uint16_t kFrequencies[] = {19000, 25000, 31000, 37000, 45000, 22000, 28000, 34000};
constexpr int32_t kGridMm = 10000;
constexpr int kCols = 16;

class MfSite {
 public:
  MfSite() {
    systemOptions = 0;
    ccRadioSettings.radioBitRate = 500000;
    router.unfrozenTrack = true;
    Map* map = router.getMap();
    map->deleteAllSubmaps();
    for (int i = 0; i < kBeacons; ++i) beacon(static_cast<uint8_t>(i + 1), i);
    for (int k = 0; k < kSubmaps; ++k) submap(static_cast<uint8_t>(k));
    for (uint8_t i = 0; i < map->getSubmapCount(); ++i) map->getSubmap(i)->setFrozen(true);
    router.setControlWord(RCW_MAP_FROZEN | RCW_MULTI_FREQUENCY);
    for (uint8_t k = 0; k < 8; ++k) mobiles_.push_back(mobile(k));
    router.reassignMultiFreqNIAPlanning();
    router.unfreezeEndTimeSec = 0.0;
  }
  MfSite(const MfSite&) = delete;
  MfSite& operator=(const MfSite&) = delete;

  static void totalEmission(bool on) {
    uint8_t& modes = saveable_data_cflash.mode_saveable.mode_b12;
    modes = static_cast<uint8_t>(on ? modes | 0x40 : modes & ~0x40);
  }

  MobileDevice* first() { return mobiles_[0]; }
  void answered() {
    for (MobileDevice* m : mobiles_) m->setWaitingTRAnswer(false);
  }

  FakeClock clock{1000.0};

 private:
  static Vector3int at(int i) { return Vector3int((i % kCols) * kGridMm, (i / kCols) * kGridMm, 0); }

  static void beacon(uint8_t a, int i) {
    Device* d = router.addDevice(a, amActiveVisible, nullptr);
    d->version.device_type = 22;
    d->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
    d->map_data.posGlobal.posMm = at(i);
    d->map_data.posGlobal.mapPosState = ultrasound;
  }

  // Submap k: the grid cell whose corner is beacon index k + k / (kCols - 1).
  static void submap(uint8_t k) {
    Map* map = router.getMap();
    map->addSubmap(k);
    Submap* sm = map->findSubmapByID(k);
    const int corner = k + k / (kCols - 1);
    for (int m : {corner, corner + 1, corner + kCols + 1, corner + kCols}) {
      const uint8_t a = static_cast<uint8_t>(m + 1);
      if (sm->addDevice(a, true)) sm->findSubmapDevice(a)->posMm = at(m);
    }
  }

  static MobileDevice* mobile(uint8_t k) {
    Device* d = router.addDevice(static_cast<uint8_t>(kFirstMobile + k), amActiveVisible, nullptr);
    d->version.device_type = 23;
    MobileDevice* m = mobileDeviceReplace(d);
    m->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
    m->currentSubmapId = static_cast<uint8_t>(7 * k);
    m->ultrasoundTxFreqId = getUltrasoundFilterId(kFrequencies[k]);
    return m;
  }

  std::vector<MobileDevice*> mobiles_;
};

// One site for the whole program: the runs differ only in the total-emission setting.
void BM_MfCyclePlan(benchmark::State& state) {
  static MfSite site;
  MfSite::totalEmission(state.range(0) != 0);
  uint8_t frame[TIME_RESET_NIA_BUF];
  uint32_t bytes = 0;
  for (auto _ : state) {
    bytes += time_reset_prepare_request_nia(site.first(), frame);
    site.answered();
    benchmark::DoNotOptimize(frame);
  }
  state.counters["devices"] = router.getDevicesCount();
  state.counters["submaps"] = router.getMap()->getSubmapCount();
  state.counters["frequencies"] = mfNia_getFnum();
  state.counters["receivers"] = get_router_num_remained_ranges_to_read_nia();
  state.counters["frame"] = bytes / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MfCyclePlan)->ArgName("total_emission")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
