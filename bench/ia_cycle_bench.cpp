// The inverse cycle's modem-side work: building the time reset (answer list, booking,
// items) with 254 devices over 1, 16 and 60 submaps, and taking the 113 answers of 32
// mobiles (position, six ranges each) in a frozen map. Beacons stand on a 10 m grid,
// four a submap round robin; the mobiles follow them in the list.
#include <benchmark/benchmark.h>
#include <wiringPi.h>

#include <vector>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "main/mboard_gpio.h"
#include "map/map.h"
#include "map/submap.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "protocols/mb_master_answers.h"
#include "protocols/pi2mboard.h"
#include "router/router.h"
#include "router/router_ia.h"
#include "sim/mboard/sim_motherboard.h"
#include "soft_functions/cc_radio.h"
#include "soft_functions/cflash.h"
#include "bench_board.h"
#include "bench_devices.h"
#include "support/fake_clock.h"
#include "utils/gen_utils.h"
#include "utils/le_bytes.h"
#include "support/router_reset.h"

namespace {

constexpr int32_t kSpacing = 10000;
constexpr int kMobiles = 32;

// Builds its site in the global router and settings, so only one may exist at a time; the
// destructor empties the router again for the next benchmark run.
class InverseSite {
 public:
  InverseSite(int beacons, int submaps) {
    board_.setCaptureLimit(16);
    // Pauses of the link move the fake clock instead of sleeping. The hook keeps a pointer to this
    // object, so it must be detached before the object goes.
    benchBoardAttach(board_, [this](unsigned ms) { clock.advance(ms / 1000.0); });
    systemOptions = 1;
    router_ia_init();
    ccRadioSettings.radioBitRate = 500000;
    saveable_data_cflash.router_saveable.numNimbetsAnswersPerCycle = kMobiles;
    Map* map = router.getMap();
    map->deleteAllSubmaps();
    for (int i = 0; i < beacons; ++i) add(static_cast<uint8_t>(i + 1), 22);
    for (int k = 0; k < submaps; ++k) {
      map->addSubmap(static_cast<uint8_t>(k));
      Submap* sm = map->findSubmapByID(static_cast<uint8_t>(k));
      // Addresses wrap round once the beacons run out: with 222 beacons, submap 55 takes 221, 222,
      // 1 and 2, so 60 submaps share some beacons.
      for (int j = 0; j < 4; ++j) sm->addDevice(static_cast<uint8_t>((4 * k + j) % beacons + 1), true);
      sm->setFrozen(true);
    }
    // Mobile addresses start right after the last beacon: 223 to 254 with 222 beacons, which still
    // fits a byte.
    for (int m = 0; m < kMobiles; ++m) mobileDeviceReplace(add(static_cast<uint8_t>(beacons + 1 + m), 23));
    router.setControlWord(RCW_MAP_FROZEN);
    router.unfrozenTrack = true;
    calcTimeResetTiming_ia(false);
    router.unfreezeEndTimeSec = 0.0;
  }
  ~InverseSite() {
    qxtest::deleteDevicesButModem(router);
    router.getMap()->deleteAllSubmaps();
    // The constructor removed every submap, so submap 0 is put back for whatever uses the router
    // next.
    router.getMap()->addSubmap(0);
    systemOptions = 0;
    benchBoardDetach();
  }
  InverseSite(const InverseSite&) = delete;
  InverseSite& operator=(const InverseSite&) = delete;

  FakeClock clock{1000.0};

 private:
  Device* add(uint8_t a, uint8_t type) {
    // Sixteen addresses make a row: address 17 stands at x = 10000, y = 10000 mm.
    return benchKnownDevice(a, type, Vector3int((a % 16) * kSpacing, (a / 16) * kSpacing, 0));
  }
  qxsim::SimMotherboard board_;
};

void BM_TimeResetPrepareIa(benchmark::State& state) {
  // The beacons fill what the mobiles leave of 254, so the device count stays the same whatever
  // the submap count.
  InverseSite site(254 - kMobiles, static_cast<int>(state.range(0)));
  uint8_t frame[TIME_RESET_IA_BUF];
  uint32_t bytes = 0;
  for (auto _ : state) {
    bytes += time_reset_prepare_request_ia(router.getDevice(0), frame);
    benchmark::DoNotOptimize(frame);
  }
  state.counters["devices"] = router.getDevicesCount() - 1;
  state.counters["submaps"] = router.getMap()->getSubmapCount();
  state.counters["frame"] = bytes / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TimeResetPrepareIa)->Arg(1)->Arg(16)->Arg(60);

// One frozen cycle's 32 mobile answers: a 58-byte answer each with six ranges.
void BM_MobileAnswersIa(benchmark::State& state) {
  const int beacons = 16;
  InverseSite site(beacons, 4);
  std::vector<std::vector<uint8_t>> answers;
  for (int m = 0; m < kMobiles; ++m) {
    std::vector<uint8_t> f(58, 0);
    // Must match the addresses the site gave its mobiles, here 17 to 48.
    f[0] = static_cast<uint8_t>(beacons + 1 + m);
    f[1] = 0x71;
    le_put32(f.data() + 11, static_cast<uint32_t>(1000 + 100 * m));
    le_put32(f.data() + 15, 2000);
    for (uint8_t e = 0; e < 6; ++e) {
      // Each range entry takes three bytes, the beacon address and then a 16-bit range, low byte
      // first; the six fill bytes 23 to 40.
      f[23 + 3 * e] = static_cast<uint8_t>(e + 1);
      le_put16(f.data() + 24 + 3 * e, static_cast<uint16_t>(3000 + 10 * e));
    }
    f[45] = 90;
    // The CRC covers the first 56 bytes and fills the last two, so it has to come after every
    // other field.
    set_crc16(f.data(), 56);
    answers.push_back(f);
  }
  int processed = 0;
  for (auto _ : state) {
    for (const std::vector<uint8_t>& f : answers)
      processed += mb_master_process_frame(f.data(), static_cast<uint16_t>(f.size())) == MBA_PROCESSED;
    // Time moves on only between rounds, so all 32 answers of one round arrive at the same clock
    // time.
    site.clock.advance(0.1);
  }
  state.counters["mobiles"] = kMobiles;
  // A ratio of 1 means that every answer was taken as processed; a lower one means the timing
  // covers answers that were turned away.
  state.counters["processed_ratio"] = processed / static_cast<double>(state.iterations() * kMobiles);
}
BENCHMARK(BM_MobileAnswersIa);

}  // namespace

BENCHMARK_MAIN();
