// Sleep and wake-up on a fake clock: the wake operations and their masks, the sending
// period, the 5 s repeat countdown with its repeat walk, and what the router and the
// request layer read from the module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../device/router_fixture.h"
#include "router/router_dev_com.h"
#include "sleep/sleep_net.h"

namespace {

// Adds the sleep module to the router fixture and steps the fake clock by hand. Time moves only in
// the helpers below, 50 ms per service pass, so measured times are multiples of that step and the
// tests allow for one step of error.
class SleepNetTest : public RouterFixture {
 protected:
  void SetUp() override {
    RouterFixture::SetUp();
    // The mask belongs to the shared router object, so it is saved here and put back in TearDown
    // for the tests that follow.
    std::copy(std::begin(router.devDisabledMask), std::end(router.devDisabledMask), savedDisabled_);
    // All addresses but 0 start disabled. A test therefore knows exactly whom a group wake may
    // reach, and can see when a wake enables an address.
    addressMaskFill(router.devDisabledMask, true);
    addressMaskSet(router.devDisabledMask, 0, false);
    router_dev_com_init();
    sleep_net_init();
  }

  void TearDown() override {
    sleep_net_init();
    router_dev_com_init();
    std::copy(std::begin(savedDisabled_), std::end(savedDisabled_), router.devDisabledMask);
    RouterFixture::TearDown();
  }

  // Runs the service once per pass for the given seconds, 50 ms a pass.
  void run(double seconds) {
    // Sums of 0.05 are not exact; the small margin keeps rounding from adding an extra pass.
    for (double t = 0; t < seconds - 1e-9; t += 0.05) {
      clock_.advance(0.05);
      sleep_net_service();
    }
  }

  // Seconds until the next sending period starts (-1 when none within the limit).
  double untilNextPeriod(double limit = 20.0) {
    for (double t = 0; t < limit; t += 0.05) {
      if (wakeup_sending_period()) return t;
      clock_.advance(0.05);
      sleep_net_service();
    }
    return -1;
  }

  // Seconds the running sending period still lasts.
  double periodLength() {
    double t = 0;
    // The 60 s limit ends the loop if a period never stops.
    while (wakeup_sending_period() && t < 60) {
      clock_.advance(0.05);
      sleep_net_service();
      t += 0.05;
    }
    return t;
  }

  static size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }

  // Address 40 is bit 8 of word 1.
  static bool inWakeMask(uint8_t a) { return (waking_mask_word(a / 32) >> (a % 32)) & 1u; }

  // A device that answered its wake: identified, versions read, visible, no own repeats.
  static void answer(Device* dev) {
    dev->dev_id_arr[0] = 0x42;
    dev->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
    dev->activity_mode = amActiveVisible;
    dev->wakesRepeat = 0;
  }

  uint32_t savedDisabled_[ADDRESS_MASK_WORDS] = {};
};

TEST_F(SleepNetTest, SingleWakeMarksEnablesAndStartsThePeriod) {
  Device* dev = add(40, 22, amSleeping);
  dev->setDeviceFlag(DEV_FLAG_SENT_TO_SLEEP | DEV_FLAG_SETTINGS_UNCONFIRMED | DEV_FLAG_ZONE_ALARM, true);
  wakeup_single_device(40, 2, 3);
  EXPECT_TRUE(inWakeMask(40));
  EXPECT_TRUE(was_waking_address(40));
  EXPECT_TRUE(get_device_enabled_flag(40));
  EXPECT_EQ(dev->wakesRepeat, 3);
  // The wake clears the sleep and unconfirmed-settings flags and must leave the unrelated alarm
  // flag set.
  EXPECT_EQ(dev->deviceFlags32, DEV_FLAG_ZONE_ALARM);
  EXPECT_TRUE(waking_in_progress());
  EXPECT_TRUE(isWakeupInProgress());
  // The second argument counts units of 1.25 s, so 2 gives 2.5 s.
  EXPECT_NEAR(periodLength(), 2.5, 0.051);
}

TEST_F(SleepNetTest, TwoWakesKeepTheLaterEnd) {
  struct Case {
    uint8_t first, second;
  } cases[] = {{4, 2}, {2, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.first) << " then " << int(c.second));
    sleep_net_init();
    wakeup_single_device(40, c.first, 1);
    wakeup_single_device(41, c.second, 1);
    // Both orders must end after 4 * 1.25 = 5 s. A shorter second wake must not cut the period,
    // and a longer one must extend it.
    EXPECT_NEAR(periodLength(), 1.25 * std::max(c.first, c.second), 0.051);
  }
}

TEST_F(SleepNetTest, ClearingAWakeEnablesTheAddressForgettingItDoesNot) {
  wakeup_single_device(40, 1, 2);
  wakeup_single_device(41, 1, 2);
  // Waking enabled both addresses; disabling them again makes it visible which of the two calls
  // below enables its address.
  set_device_disabled_flag(40);
  set_device_disabled_flag(41);
  wakeup_needed_mask_set(40, false);
  wakeup_forget_address(41);
  EXPECT_FALSE(inWakeMask(40));
  EXPECT_FALSE(inWakeMask(41));
  EXPECT_TRUE(get_device_enabled_flag(40));
  EXPECT_FALSE(get_device_enabled_flag(41));
  // Neither comes back with the repeats: nothing is left to wake.
  EXPECT_FALSE(waking_in_progress());
  // The 1.25 s period that had already begun still runs out. The 8 s watched afterwards are longer
  // than the repeat countdown, so a leftover repeat would show.
  run(1.3);
  EXPECT_FALSE(wakeup_sending_period());
  EXPECT_LT(untilNextPeriod(8.0), 0);
}

TEST_F(SleepNetTest, NeverAnsweredWakeRepeatsThreeTimesAboutFiveSecondsApart) {
  wakeup_single_device(40, 2, 3);  // unlisted: never answers
  EXPECT_NEAR(periodLength(), 2.5, 0.051);
  // The third wake argument is the number of repeats. The first period lasts the requested 2.5 s,
  // each repeat a single unit of 1.25 s, and the wait window leaves room around the 5 s countdown.
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_TRUE(waking_in_progress());
    EXPECT_TRUE(isWakeupInProgress()) << "the countdown runs";
    const double wait = untilNextPeriod();
    EXPECT_GE(wait, 4.0);
    EXPECT_LE(wait, 6.05);
    EXPECT_TRUE(inWakeMask(40));
    EXPECT_NEAR(periodLength(), 1.25, 0.051);
  }
  // This turns false as soon as the last repeat period ends. The whole wake-up is checked for its
  // end after a further 20 s without a new period.
  EXPECT_FALSE(waking_in_progress());
  EXPECT_LT(untilNextPeriod(), 0);
  EXPECT_FALSE(isWakeupInProgress());
}

TEST_F(SleepNetTest, AnsweredDeviceLeavesTheSavedMaskAtTheNextRepeat) {
  Device* quiet = add(40, 22, amSleeping);
  Device* woken = add(41, 22, amSleeping);
  wakeup_single_device(40, 2, 3);
  wakeup_single_device(41, 2, 3);
  periodLength();
  answer(woken);
  // An id alone is not an answer: its versions are unread, so address 40 must stay among the
  // repeats.
  quiet->dev_id_arr[0] = 7;  // identified but never answering
  ASSERT_GE(untilNextPeriod(), 0);
  EXPECT_TRUE(inWakeMask(40));
  // The answer came before the repeat, but it is the repeat walk that drops the address from the
  // mask.
  EXPECT_FALSE(inWakeMask(41));
  EXPECT_EQ(quiet->wakesRepeat, 2) << "its own repeats count down";
}

TEST_F(SleepNetTest, ZeroRepeatsRunNoRepeatAndNoWakingInProgress) {
  wakeup_single_device(40, 1, 0);
  EXPECT_TRUE(inWakeMask(40));
  // With no repeats to come this is false even while the first sending period is still running.
  EXPECT_FALSE(waking_in_progress());
  EXPECT_TRUE(wakeup_sending_period());
  periodLength();
  EXPECT_LT(untilNextPeriod(8.0), 0);
}

// A second wake during the countdown must not drop the first address from the repeats.
TEST_F(SleepNetTest, WakeDuringTheCountdownKeepsTheEarlierAddressToRepeat) {
  wakeup_single_device(40, 1, 3);
  periodLength();
  // One second is inside the 5 s countdown, so address 40 is waiting for its repeat when the
  // second wake arrives.
  run(1.0);
  wakeup_single_device(41, 1, 3);
  periodLength();
  ASSERT_GE(untilNextPeriod(), 0);
  EXPECT_TRUE(inWakeMask(40));
  EXPECT_TRUE(inWakeMask(41));
}

TEST_F(SleepNetTest, RepeatWalkNamesUnidentifiedDevices) {
  add(40, 22, amSleeping);
  wakeup_single_device(40, 1, 2);
  periodLength();
  testing::internal::CaptureStdout();
  // The line is printed by the repeat walk, which runs in the service calls made here.
  untilNextPeriod();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" REPEAT WAKE  40\r\n"), std::string::npos) << out;
}

TEST_F(SleepNetTest, GroupWakeTakesEveryEnabledAddress) {
  set_device_enabled_flag(40);
  set_device_enabled_flag(41);
  Device* lost = add(40, 22, amActiveLost);
  Device* visible = add(41);
  Device* disabled = add(42, 22, amSleeping);
  visible->setDeviceFlag(DEV_FLAG_SENT_TO_SLEEP, true);
  // Takes the addresses by their enabled flag and not by the device list: 0 has no device added
  // here and is still woken, while 42 is listed but disabled and stays asleep.
  wakeup_group_devices(2, 4);
  EXPECT_TRUE(inWakeMask(0));
  EXPECT_TRUE(inWakeMask(40));
  EXPECT_TRUE(inWakeMask(41));
  EXPECT_FALSE(inWakeMask(42));
  // Put into the wake mask, so an anybody-home answer from them counts as woken.
  EXPECT_TRUE(was_waking_address(40));
  EXPECT_FALSE(was_waking_address(42));
  EXPECT_EQ(lost->activity_mode, amActiveVisible);
  EXPECT_EQ(lost->wakesRepeat, 4);
  // Own repeats go to the lost device, which is also made visible again. The one already visible
  // gets none and just loses its sent-to-sleep flag.
  EXPECT_EQ(visible->wakesRepeat, 0);
  EXPECT_FALSE(visible->getDeviceFlag(DEV_FLAG_SENT_TO_SLEEP));
  EXPECT_EQ(disabled->activity_mode, amSleeping);
  EXPECT_TRUE(waking_in_progress());
}

TEST_F(SleepNetTest, ExistingDevicesWakeOnlyVisibleUnidentifiedOnesWhenAsked) {
  Device* fresh = add(40);
  Device* known = add(41);
  known->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  Device* asleep = add(42, 22, amSleeping);
  testing::internal::CaptureStdout();
  // With true the wake picks devices that are visible and have unread versions. That leaves out
  // 41, whose versions are read, and 42, which sleeps.
  wakeup_group_devices_existing(2, 8, true);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "WAKE DEVICE: 40\r\n");
  EXPECT_EQ(fresh->wakesRepeat, 8);
  EXPECT_TRUE(inWakeMask(40));
  EXPECT_FALSE(inWakeMask(41));
  EXPECT_FALSE(inWakeMask(42));
  testing::internal::CaptureStdout();
  // With false the three listed devices are woken in address order, and the sleeping 42 becomes
  // visible and enabled although it began disabled.
  wakeup_group_devices_existing(2, 8, false);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "WAKE DEVICE: 40\r\nWAKE DEVICE: 41\r\nWAKE DEVICE: 42\r\n");
  EXPECT_EQ(asleep->activity_mode, amActiveVisible);
  EXPECT_TRUE(get_device_enabled_flag(42));
}

TEST_F(SleepNetTest, MapLoadWakeWaitsThreeSecondsBeforeItsFirstRepeat) {
  add(40);
  wakeup_group_devices_existing(2, 8, true);
  // The delay ends the sending period that the group wake has just begun and sets the countdown to
  // 3 s, so the first transmission is already a repeat.
  wakeup_delay_sec(3);
  EXPECT_FALSE(wakeup_sending_period());
  EXPECT_TRUE(isWakeupInProgress());
  const double wait = untilNextPeriod();
  EXPECT_GE(wait, 2.0);
  EXPECT_LE(wait, 3.05);
}

// The map-load wake of a listed device that has no CPU id and never answers names it at
// each of its eight repeats, and then the wake-up ends.
TEST_F(SleepNetTest, MapLoadWakeOfASilentUnidentifiedDeviceEndsAfterItsRepeats) {
  add(20);
  testing::internal::CaptureStdout();
  wakeup_group_devices_existing(2, 8, true);
  wakeup_delay_sec(3);
  int periods = 0;
  while (untilNextPeriod() >= 0 && periods < 20) {
    periods++;
    // Without letting the period run out, the next untilNextPeriod would return 0 for the same one
    // and it would be counted twice.
    periodLength();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // Eight periods match the eight repeats asked for, as the first period was cancelled by the
  // delay. The loop limit of 20 lets a wake-up that never ends fail here instead of hanging.
  EXPECT_EQ(periods, 8);
  EXPECT_EQ(countOf(out, " REPEAT WAKE  20\r\n"), 8u) << out;
  EXPECT_FALSE(waking_in_progress());
  EXPECT_FALSE(isWakeupInProgress());
}

TEST_F(SleepNetTest, SendingPeriodAnswersDeviceRequestsBusyAndStopsTheBoost) {
  Device* dev = add(40);
  router.controlWord = RCW_MAP_FROZEN | RCW_ADDING_DEVICES_OFF | RCW_UPDATE_RATE_BOOST;
  router.tinyWakeLastTimeSec = 0.0;
  EXPECT_TRUE(router.isFrozenAddDevicesDisabled());
  EXPECT_TRUE(router.isUpdateRateBoost());
  // Address 50 is woken while the request goes to 40, which shows that the busy answer holds for
  // other devices too.
  wakeup_single_device(50, 1, 1);
  EXPECT_EQ(router_dev_com_set_access_needed(dev, 11, 0, drsInternal, 0), racBusy);
  EXPECT_FALSE(router.isFrozenAddDevicesDisabled());
  EXPECT_FALSE(router.isUpdateRateBoost());
  periodLength();
  // Requests pass again once the period is over, but one repeat is still due, so the frozen state
  // stays lifted until the wake-up has ended.
  EXPECT_EQ(router_dev_com_set_access_needed(dev, 11, 0, drsInternal, 0), racEnabled);
  EXPECT_FALSE(router.isFrozenAddDevicesDisabled()) << "still waking between the periods";
}

TEST_F(SleepNetTest, InitResetsEverything) {
  wakeup_single_device(40, 2, 3);
  periodLength();
  // By now address 40 waits in the countdown and 41 has a period running, so the reset has to
  // clear the mask, the saved repeats and the timers together.
  wakeup_single_device(41, 2, 3);
  sleep_net_init();
  EXPECT_FALSE(wakeup_sending_period());
  EXPECT_FALSE(waking_in_progress());
  EXPECT_FALSE(isWakeupInProgress());
  EXPECT_FALSE(was_waking_address(40));
  for (uint8_t i = 0; i < ADDRESS_MASK_WORDS; ++i) EXPECT_EQ(waking_mask_word(i), 0u);
  // An 8-bit address divided by 32 gives words 0 to 7, so index 8 is one past the last and must
  // read 0.
  EXPECT_EQ(waking_mask_word(8), 0u);
  EXPECT_LT(untilNextPeriod(8.0), 0);
  EXPECT_FALSE(sleep_net_wakeup_if_needed());
}

}  // namespace
