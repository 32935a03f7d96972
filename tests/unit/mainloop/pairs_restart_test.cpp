// The beacon-pair registry lives for the whole process: the in-process restart that
// re-initialises every module keeps the pairs, while the wake-up state starts afresh.
#include "mainloop_fixture.h"
#include "router/beacon_pairs.h"
#include "sleep/sleep_net.h"

namespace {

class PairsRestartTest : public MainLoopFixture {
 protected:
  void TearDown() override {
    uint8_t five = 5;
    beaconsCombinations.removeCombinations(&five, 1);
    sleep_net_init();
    MainLoopFixture::TearDown();
  }
};

TEST_F(PairsRestartTest, SoftRestartKeepsThePairsAndClearsTheWakeUp) {
  services().sleep_net_init = [this] {
    runs++;
    passesInRun = 0;
    sleep_net_init();
  };
  bool wakingBeforeRestart = false;
  onPass = [&] {
    if (runs == 1 && passesInRun == 2) {
      beaconsCombinations.addCombination(new BeaconsPair(5, 6, false, 40, 0, 0));
      wakeup_single_device(80, 4, 3);
      wakingBeforeRestart = waking_in_progress();
      exit_soft(3);
    }
    if (runs == 2 && passesInRun == 2) terminateProgram = 1;
  };
  ASSERT_EQ(runProgram(), 0);
  ASSERT_EQ(runs, 2);
  EXPECT_TRUE(wakingBeforeRestart);
  EXPECT_FALSE(waking_in_progress());
  EXPECT_FALSE(was_waking_address(80));
  const BeaconsPair* pair = beaconsCombinations.findPair(6);
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->leftAddress(), 5);
  EXPECT_EQ(pair->baseCm, 40);
}

}  // namespace
