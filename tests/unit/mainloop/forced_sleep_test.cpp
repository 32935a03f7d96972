// A forced sleep through the whole program in-process against the board and the radio
// world: the device hears the write and falls asleep, so it answers nothing; the
// sleeping-devices list of a single-device wake brings it back, and it answers the next
// anybody-home broadcast again.
#include "mainloop_fixture.h"
#include "protocols/mb_master.h"
#include "protocols/pi2mboard.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "sim/radio/sim_radio_world.h"
#include "sleep/sleep_net.h"
#include "soft_functions/cflash.h"

namespace {

constexpr double kPassSec = 0.05;
constexpr uint8_t kDev = 5;
constexpr uint8_t kAnybodyHomeReply = 5;  // board command of the modem's reply

class ForcedSleepTest : public MainLoopFixture {
 protected:
  void SetUp() override {
    MainLoopFixture::SetUp();
    sim.setWorld(&world);
    qxsim::SimDeviceIdentity id;
    id.address = kDev;
    world.addDevice(id);
    savedTrack_ = router.unfrozenTrack;
    // Outside the frozen cycle: its free slots open only with time resets, which the
    // measurement cycle builds.
    onStart = [] {
      sleep_net_init();
      router.addDevice(kDev, amActiveVisible, nullptr);
      set_device_enabled_flag(kDev);
      router.unfrozenTrack = false;
    };
  }

  void TearDown() override {
    forgetRadioScene({kDev});
    general_devices_buffered_rw_data = tgeneral_devices_buffered_rw_data();
    router.unfrozenTrack = savedTrack_;
    MainLoopFixture::TearDown();
  }

  // Runs the program; atPass runs with the time since the first pass.
  void runFor(double seconds, std::function<void(double)> atPass) {
    double t0 = -1;
    onPass = [&, seconds, atPass] {
      clock.advance(kPassSec);
      if (t0 < 0) t0 = clock.now();
      const double t = clock.now() - t0;
      // The slowest update rate: the free slot before the first time reset, with its own
      // anybody-home broadcast, comes only at the start of the run.
      if (t < kPassSec / 2) saveable_data_cflash.router_saveable.updateRateIndex = 8;
      atPass(t);
      if (t >= seconds) terminateProgram = 1;
    };
    ASSERT_EQ(runProgram(), 0);
  }

  static bool at(double t, double when) { return std::abs(t - when) < kPassSec / 2; }

  qxsim::SimRadioWorld world;
  bool savedTrack_ = false;
};

TEST_F(ForcedSleepTest, AForcedSleepSilencesTheDeviceAndTheSleepingListWakesIt) {
  size_t repliesAsleep = 99;
  bool recordAsleep = false;
  bool heardSleepWhileAwake = false;
  runFor(5.0, [&](double t) {
    const qxsim::SimRadioDevice* d = world.find(kDev);
    if (at(t, 0.5)) {
      general_devices_buffered_rw_data.w_sleep_mode = 0;
      router_dev_com_set_access_needed(router.findDevice(kDev), DEV_RQ_FORCED_SLEEP, DEV_RQ_MODE_NORMAL,
                                       drsExternal, DEV_RQ_OPT_WRITE);
    }
    if (at(t, 1.5)) {
      heardSleepWhileAwake = d && d->asleep;
      recordAsleep = router.findDevice(kDev) && router.findDevice(kDev)->activity_mode == amSleeping;
      sim.clearCaptures();
      pi2m_anybodyHomeTransmit(0);
    }
    if (at(t, 2.5)) {
      repliesAsleep = sim.requestsOf(kAnybodyHomeReply).size();
      wakeup_single_device(kDev, 2, 3);
    }
    if (at(t, 4.0)) pi2m_anybodyHomeTransmit(0);
  });
  EXPECT_TRUE(heardSleepWhileAwake) << "the device heard the forced sleep";
  EXPECT_TRUE(recordAsleep) << "and the modem's record sleeps with it";
  EXPECT_EQ(repliesAsleep, 0u) << "asleep: no anybody-home answer";
  const qxsim::SimRadioDevice* d = world.find(kDev);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->asleep) << "woken by the sleeping-devices list";
  bool heardList = false;
  for (const qxsim::SimHeardFrame& h : d->heard) heardList |= h.waking && h.rq.code == MBR_SLEEPING_LIST;
  EXPECT_TRUE(heardList);
  EXPECT_EQ(sim.requestsOf(kAnybodyHomeReply).size(), 1u) << "awake again: it answers";
}

}  // namespace
