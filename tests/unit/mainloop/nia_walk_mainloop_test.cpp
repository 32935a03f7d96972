// A mobile walking through four simulated beacons, positioned by the whole program: the
// start-up and main loop run in-process against the simulated board and its radio world
// on a fake clock that every pass moves on a millisecond. Submap 0 (the beacons at the
// corners of a 10 m square, at their true places, frozen) is installed through the
// map's own API where the program loads its map. Each fix the modem publishes by radio
// is checked against the truth at the time reset of its cycle.
#include <cmath>
#include <cstdio>

#include "Device/mobile_device.h"
#include "mainloop_fixture.h"
#include "map/map.h"
#include "map/submap.h"
#include "router/router_dev_com.h"
#include "router/router_nia.h"
#include "sim/radio/sim_radio_world.h"
#include "soft_functions/cflash.h"

namespace {

constexpr double kPassSec = 0.001;
constexpr uint8_t kMobile = 20;
constexpr uint8_t kBeaconType = 22, kMobileType = 23;
constexpr int32_t kSide = 10000;
constexpr double kSpeedMmS = 500.0;
constexpr size_t kRadioFramingBytes = 5;  // the board counts five framing bytes on air

// The fixes of a stretch of the walk against the truth at their cycles' time resets.
struct Walk {
  int cycles = 0;  // time resets of the mobile
  int fixes = 0;
  double worstMm = 0.0, sumSq = 0.0;
  double rms() const { return fixes ? std::sqrt(sumSq / fixes) : 0.0; }
  void add(double errorMm) {
    ++fixes;
    sumSq += errorMm * errorMm;
    worstMm = std::max(worstMm, errorMm);
  }
};

class NiaWalkMainLoopTest : public MainLoopFixture {
 protected:
  void SetUp() override {
    MainLoopFixture::SetUp();
    sim.setWorld(&world);
    const qxsim::SimPosition corners[] = {{0, 0, 0}, {kSide, 0, 0}, {kSide, kSide, 0}, {0, kSide, 0}};
    for (uint8_t a = 1; a <= 4; ++a) {
      simDevice(a, kBeaconType);
      world.measure().place(a, corners[a - 1]);
    }
    simDevice(kMobile, kMobileType);
    world.measure().setPath(kMobile, {{2000, 2000, 0}, {8000, 2000, 0}, {8000, 8000, 0}, {2000, 8000, 0}},
                            kSpeedMmS);
    savedTrack_ = router.unfrozenTrack;
    services().cflash_init_map = [this] { installFrozenSubmap(); };
  }

  void TearDown() override {
    forgetRadioScene({1, 2, 3, 4, kMobile});
    router.getMap()->deleteAllSubmaps();
    router.getMap()->addSubmap(0);
    router.setControlWord(0);
    router.unfrozenTrack = savedTrack_;
    MainLoopFixture::TearDown();
  }

  void simDevice(uint8_t address, uint8_t type) {
    qxsim::SimDeviceIdentity id;
    id.address = address;
    id.hardwareType = type;
    world.addDevice(id);
  }

  Device* listed(uint8_t address, uint8_t type) {
    Device* dev = router.addDevice(address, amActiveVisible, nullptr);
    dev->version.device_type = type;
    dev->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
    return dev;
  }

  // Where the program loads its map: the four beacons in submap 0 at their true places,
  // the whole map frozen, one height (2-D fixes), and the mobile tracked in it.
  void installFrozenSubmap() {
    saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 1;
    Map& map = *router.getMap();
    if (!map.findSubmapByID(0)) map.addSubmap(0);
    Submap& sm = *map.findSubmapByID(0);
    for (uint8_t a = 1; a <= 4; ++a) {
      qxsim::SimPosition p;
      world.measure().positionAt(a, 0, &p);
      Device* b = listed(a, kBeaconType);
      const Vector3int pos(static_cast<int32_t>(p.x), static_cast<int32_t>(p.y), 0);
      b->map_data.posGlobal.posMm = pos;
      b->map_data.posGlobal.mapPosState = ultrasound;
      b->map_data.posGlobal.trustPercents = 100;
      sm.addDevice(a, true);
      sm.findSubmapDevice(a)->posMm = pos;
    }
    const PolygonPoint area[] = {{-100, -100}, {1100, -100}, {1100, 1100}, {-100, 1100}};
    sm.serviceAreaPolygon.allocatePoints(4, area);
    sm.controlWord &= static_cast<uint8_t>(~SM_CW_MODE_3D);
    sm.maxDistanceM = 0;
    map.updateRangeScale();
    sm.setFrozen(true);
    router.setControlWord(router.getControlWord() | RCW_MAP_FROZEN);
    router.unfrozenTrack = true;
    MobileDevice* m = mobileDeviceReplace(listed(kMobile, kMobileType));
    m->currentSubmapId = 0;
    router.unfreezeEndTimeSec = 0.0;  // the map is installed whole: no unfreeze for the adds
  }

  // The time resets the board took this pass: the mobile's go on air after their air
  // time, and that moment is the t_TR the next fix is checked against.
  void noteTimeResets() {
    for (const qxsim::SimRadioTx& tx : sim.radioTx()) {
      if (tx.data.size() < 2 || tx.data[0] != TIME_RESET_NIA_FUNCTION || tx.data[1] != kMobile) continue;
      lastTR_ = tx.time + sim.radioAirTimeUs(tx.data.size() + kRadioFramingBytes) / 1e6;
      cycleTimes_.push_back(lastTR_);
    }
    sim.clearCaptures();
  }

  // A fix published since the last pass: its error against the truth at its t_TR.
  void noteFix() {
    const qxsim::SimPublished* p = world.measure().published(kMobile);
    if (!p || p->time == lastFixAt_ || lastTR_ < 0) return;
    lastFixAt_ = p->time;
    qxsim::SimPosition truth;
    world.measure().positionAt(kMobile, lastTR_, &truth);
    fixes_.push_back({lastTR_, std::hypot(p->position.x - truth.x, p->position.y - truth.y)});
  }

  // Runs the program for the seconds given after its first pass; atPass sees the time
  // since then.
  void run(double seconds, const std::function<void(double)>& atPass = nullptr) {
    double t0 = -1;
    onPass = [&] {
      clock.advance(kPassSec);
      if (t0 < 0) t0 = clock.now();
      noteTimeResets();
      noteFix();
      if (atPass) atPass(clock.now() - t0);
      if (clock.now() - t0 >= seconds) terminateProgram = 1;
    };
    EXPECT_EQ(runProgram(), 0);
    start_ = t0;
  }

  // The cycles and fixes whose time resets fell from..to seconds after the first pass.
  Walk stretch(double from, double to) const {
    Walk w;
    for (double t : cycleTimes_) w.cycles += t >= start_ + from && t < start_ + to;
    for (const auto& f : fixes_)
      if (f.first >= start_ + from && f.first < start_ + to) w.add(f.second);
    std::printf("WALK %.0f-%.0f s: cycles %d fixes %d rms %.2f worst %.2f\n", from, to, w.cycles, w.fixes, w.rms(),
                w.worstMm);
    return w;
  }

  void expectNoRadioFailure() const {
    for (uint8_t a : {1, 2, 3, 4, int(kMobile)}) {
      const Device* dev = router.findDevice(a);
      ASSERT_NE(dev, nullptr) << int(a);
      EXPECT_EQ(dev->radio_requests_fail_num, 0) << int(a);
    }
  }

  qxsim::SimRadioWorld world;
  bool savedTrack_ = false;
  double lastTR_ = -1, lastFixAt_ = -1, start_ = 0;
  std::vector<double> cycleTimes_;
  std::vector<std::pair<double, double>> fixes_;  // t_TR, error in mm
};

// The first second is the start-up's: the devices are read and the first fix needs a
// cycle of ranges.
TEST_F(NiaWalkMainLoopTest, ExactRangesPutEveryPublishedFixOnTheTruth) {
  run(12.0);
  const Walk w = stretch(1.0, 11.0);
  ASSERT_GE(w.cycles, 50);
  EXPECT_GE(w.fixes, w.cycles * 95 / 100);
  EXPECT_LE(w.worstMm, 10.0);
  expectNoRadioFailure();
}

TEST_F(NiaWalkMainLoopTest, NoisyRangesStayWithinTheirTolerance) {
  world.measure().noiseSigmaMm = 10.0;
  world.measure().seed(7);
  run(34.0);
  const Walk w = stretch(1.0, 33.0);
  EXPECT_GE(w.fixes, 200);
  EXPECT_GE(w.fixes, w.cycles * 95 / 100);
  EXPECT_LE(w.rms(), 25.0);
  EXPECT_LE(w.worstMm, 80.0);
  expectNoRadioFailure();
}

// Air 10 degrees warmer than the modem assumes carries sound faster: the ranges come
// out about 1.7 % short and the fixes off, until the modem's setting matches the air.
TEST_F(NiaWalkMainLoopTest, ATemperatureSettingThatMatchesTheAirBringsTheFixesBack) {
  world.measure().temperatureC = 33.0;
  run(14.0, [](double t) {
    if (t >= 6.0) saveable_data_cflash.router_saveable.temperature_air_minus23 = 10;
  });
  const Walk off = stretch(1.0, 6.0);
  const Walk back = stretch(7.0, 13.0);
  EXPECT_GT(off.worstMm, 40.0);
  ASSERT_GE(back.cycles, 30);
  EXPECT_GE(back.fixes, back.cycles * 95 / 100);
  EXPECT_LE(back.worstMm, 10.0);
}

}  // namespace
