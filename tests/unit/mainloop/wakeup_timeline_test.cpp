// Waking sleeping devices through the whole program in-process: the main loop sends the
// sleeping-devices list as a waking packet (command 16, register 0x3101) on every pass
// of a sending period, device requests are answered busy meanwhile, the repeats come
// about 5 s after each period, and the status poll reports the wake-up.
#include <algorithm>

#include "mainloop_fixture.h"
#include "protocols/pi2mboard.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "sim/radio/sim_radio_world.h"
#include "sleep/sleep_net.h"
#include "soft_functions/cflash.h"

namespace {

constexpr double kPassSec = 0.05;
constexpr uint8_t kAwake = 60;     // a listed awake device the test raises requests on
constexpr uint8_t kSleeper = 70;   // listed, asleep, woken by the test
constexpr uint8_t kOther = 71;     // listed, asleep, not woken
constexpr uint8_t kSecond = 72;    // listed, asleep, woken and answering
constexpr uint8_t kPollWakeFlag = 0x04;

struct Pass {
  double time = 0;
  bool busy = false;     // a device request raised in the pass was answered busy
  bool flagged = false;  // the pass's status poll carried the wake-up flag
  bool waking = false;   // isWakeupInProgress() when that poll went out
  int lists = 0;         // waking packets with the list sent in the pass
};

// A run of passes that each sent the list.
struct Period {
  double start, end;
};

class WakeupTimelineTest : public MainLoopFixture {
 protected:
  void SetUp() override {
    MainLoopFixture::SetUp();
    onStart = [this] {
      sleep_net_init();
      for (uint8_t a : {kAwake, kSleeper, kOther, kSecond})
        router.addDevice(a, a == kAwake ? amActiveVisible : amSleeping, nullptr);
    };
  }

  void TearDown() override {
    forgetRadioScene({kAwake, kSleeper, kOther, kSecond});
    MainLoopFixture::TearDown();
  }

  static bool isListFrame(const qxsim::SimRadioTx& tx) {
    return tx.cmd == 16 && tx.address == 0 && tx.data.size() == 39 && tx.data[0] == 16 && tx.data[1] == 0x01 &&
           tx.data[2] == 0x31 && tx.data[5] == 32;
  }
  static bool bitIn(const qxsim::SimRadioTx& tx, uint8_t a) { return (tx.data[6 + a / 8] >> (a % 8)) & 1u; }

  std::vector<qxsim::SimRadioTx> lists() const {
    std::vector<qxsim::SimRadioTx> out;
    for (const qxsim::SimRadioTx& tx : sim.radioTx())
      if (isListFrame(tx)) out.push_back(tx);
    return out;
  }

  // Runs the program for the given seconds after start-up; each pass moves the clock
  // 50 ms and records what the pass did, and after the sleep service raises and clears
  // a device request. atPass runs with the pass's time since the start.
  void runFor(double seconds, std::function<void(double)> atPass) {
    size_t seenLists = 0;
    double t0 = -1;
    onPass = [&, seconds, atPass] {
      const std::vector<qxsim::SimRequest> polls = sim.requestsOf(1);
      const size_t n = lists().size();
      if (!passes_.empty()) passes_.back().lists = static_cast<int>(n - seenLists);
      seenLists = n;
      Pass p;
      p.flagged = !polls.empty() && (polls.back().payload.at(0) & kPollWakeFlag);
      p.waking = isWakeupInProgress();
      clock.advance(kPassSec);
      if (t0 < 0) t0 = clock.now();
      p.time = clock.now() - t0;
      if (atPass) atPass(p.time);
      passes_.push_back(p);
      if (p.time >= seconds) terminateProgram = 1;
    };
    // Right after the sleep service, where a repeat period may just have started.
    services().sleep_net_service = [this] {
      sleep_net_service();
      Device* dev = router.findDevice(kAwake);
      if (passes_.empty() || !dev) return;
      passes_.back().busy = router_dev_com_set_access_needed(dev, 11, 0, drsInternal, 0) == racBusy;
      router_dev_com_clear_access_needed(dev, 11);
    };
    ASSERT_EQ(runProgram(), 0);
    passes_.pop_back();  // its radio step was not counted
  }

  std::vector<Period> periods() const {
    std::vector<Period> out;
    for (size_t i = 0; i < passes_.size(); ++i) {
      if (passes_[i].lists == 0) continue;
      if (i > 0 && passes_[i - 1].lists > 0)
        out.back().end = passes_[i].time;
      else
        out.push_back({passes_[i].time, passes_[i].time});
    }
    return out;
  }

  static void answer(Device* dev) {
    dev->dev_id_arr[0] = 0x42;
    dev->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
    dev->activity_mode = amActiveVisible;
    dev->wakesRepeat = 0;
  }

  std::vector<Pass> passes_;
  qxsim::SimRadioWorld world;
};

TEST_F(WakeupTimelineTest, NeverAnsweredWakeSendsOnePeriodThenThreeRepeats) {
  bool wakingAtEnd = true;
  runFor(30.0, [&](double t) {
    if (std::abs(t - 1.0) < kPassSec / 2) wakeup_single_device(kSleeper, 2, 3);
    if (t >= 29.9) wakingAtEnd = waking_in_progress();
  });
  const std::vector<Period> ps = periods();
  ASSERT_EQ(ps.size(), 4u);
  EXPECT_NEAR(ps[0].end - ps[0].start, 2.5, 2 * kPassSec);
  for (size_t i = 1; i < ps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(ps[i].end - ps[i].start, 1.25, 2 * kPassSec);
    const double gap = ps[i].start - ps[i - 1].end;
    EXPECT_GE(gap, 4.0);
    EXPECT_LE(gap, 6.1);
  }
  EXPECT_FALSE(wakingAtEnd);
  size_t flagged = 0;
  for (const Pass& p : passes_) {
    EXPECT_LE(p.lists, 1) << p.time;
    EXPECT_EQ(p.busy, p.lists == 1) << p.time;
    EXPECT_EQ(p.flagged, p.waking) << p.time;
    flagged += p.flagged;
  }
  EXPECT_GT(flagged, 0u);
  EXPECT_LT(flagged, passes_.size());
  // The woken sleeper is clear in every list; a sleeper not woken stays marked.
  for (const qxsim::SimRadioTx& tx : lists()) {
    EXPECT_FALSE(bitIn(tx, kSleeper));
    EXPECT_TRUE(bitIn(tx, kOther));
    EXPECT_FALSE(bitIn(tx, kAwake));
  }
}

TEST_F(WakeupTimelineTest, AnsweredDevicesLeaveTheRepeatsAndTheLaterEndIsKept) {
  std::vector<bool> secondWokenInRepeat;
  runFor(20.0, [&](double t) {
    if (std::abs(t - 1.0) < kPassSec / 2) {
      wakeup_single_device(kSleeper, 4, 3);  // ends 5 s on
      wakeup_single_device(kSecond, 2, 3);   // would end 2.5 s on
    }
    // The second answers while the first countdown runs, the first after the repeat.
    if (std::abs(t - 7.0) < kPassSec / 2) answer(router.findDevice(kSecond));
    if (std::abs(t - 14.0) < kPassSec / 2) answer(router.findDevice(kSleeper));
    if (wakeup_sending_period() && t > 7.0)
      secondWokenInRepeat.push_back((waking_mask_word(kSecond / 32) >> (kSecond % 32)) & 1u);
  });
  const std::vector<Period> ps = periods();
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_NEAR(ps[0].end - ps[0].start, 5.0, 2 * kPassSec);
  EXPECT_NEAR(ps[1].end - ps[1].start, 1.25, 2 * kPassSec);
  ASSERT_FALSE(secondWokenInRepeat.empty());
  for (bool b : secondWokenInRepeat) EXPECT_FALSE(b);
  EXPECT_FALSE(waking_in_progress());
}

// The simulated devices asleep: the woken one hears the list, wakes and answers the
// next anybody-home broadcast; the other keeps sleeping. (The broadcast stands in for
// the free slot, which sends it in the program.)
TEST_F(WakeupTimelineTest, WokenSimulatedSleeperHearsTheListAndAnswersAnybodyHome) {
  sim.setWorld(&world);
  for (uint8_t a : {kSleeper, kOther}) {
    qxsim::SimDeviceIdentity id;
    id.address = a;
    world.addDevice(id).asleep = true;
  }
  size_t repliesBeforeWake = 0;
  runFor(4.0, [&](double t) {
    // The slowest update rate from the first pass on: the free slot, with its own
    // anybody-home broadcasts, comes only once in the run, before the first time reset.
    if (t < kPassSec / 2) saveable_data_cflash.router_saveable.updateRateIndex = 8;
    if (std::abs(t - 0.5) < kPassSec / 2) pi2m_anybodyHomeTransmit(0);
    if (std::abs(t - 0.9) < kPassSec / 2) repliesBeforeWake = sim.requestsOf(5).size();
    if (std::abs(t - 1.0) < kPassSec / 2) wakeup_single_device(kSleeper, 2, 3);
    if (std::abs(t - 2.0) < kPassSec / 2) pi2m_anybodyHomeTransmit(0);
  });
  EXPECT_EQ(repliesBeforeWake, 0u) << "asleep and disabled: nobody answers";
  const qxsim::SimRadioDevice* woken = world.find(kSleeper);
  ASSERT_NE(woken, nullptr);
  EXPECT_FALSE(woken->asleep);
  ASSERT_FALSE(woken->heard.empty());
  EXPECT_TRUE(woken->heard.front().waking);
  EXPECT_EQ(woken->heard.front().rq.code, 0x3101);
  EXPECT_TRUE(world.find(kOther)->asleep);
  EXPECT_EQ(sim.requestsOf(5).size(), 1u) << "one anybody-home answer read and replied to";
  EXPECT_EQ(countOf(console, "Anybody home reply for device: 70\r\n"), 1u);
}

}  // namespace
