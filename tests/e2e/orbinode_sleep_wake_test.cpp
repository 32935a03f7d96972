// A sleeping beacon woken by the host and taken back into the measurement cycle, with
// the real orbinode: its frozen map holds beacon 8 asleep, and the world's beacon 8
// sleeps. While it sleeps every sleeping-devices list it hears keeps it asleep and no
// time reset names it; the host's wake (0xB006, sleep mode 2) clears its bit in the
// list, it wakes, answers anybody-home, is read and listed, and the time resets name it
// as a receiver again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/frozen_square_modem.h"
#include "support/qx_host_run.h"
#include "support/temp_dir.h"

namespace {

using qxtest::kSquareSleeper;

constexpr uint16_t kSleepingListCode = 0x3101;

class OrbinodeSleepWake : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(modem.start(dir.path()));
    ASSERT_TRUE(modem.startModem());
  }
  void TearDown() override { EXPECT_EQ(modem.stopModem(), 0) << modem.node.console(); }

  std::string worldLine(uint8_t address) {
    for (const std::string& l : modem.sim.reportLines("dev list"))
      if (l.rfind(std::to_string(address) + " ", 0) == 0) return l;
    return "";
  }
  // Whether the address was set (kept asleep) in each sleeping-devices list the
  // sleeper heard, in order.
  std::vector<bool> listsHeardKeepItAsleep() {
    std::vector<bool> out;
    for (const std::vector<uint8_t>& list : modem.heardWrites(kSquareSleeper, kSleepingListCode))
      if (list.size() > kSquareSleeper / 8) out.push_back((list[kSquareSleeper / 8] >> (kSquareSleeper % 8)) & 1);
    return out;
  }
  bool aTimeResetNames(uint8_t receiver) {
    for (const auto& tr : modem.timeResets())
      for (uint8_t r : tr.second.receivers)
        if (r == receiver) return true;
    return false;
  }

  TempDir dir;
  qxtest::FrozenSquareModem modem;
};

TEST_F(OrbinodeSleepWake, TheHostWakesASleepingBeaconAndTheCycleTakesItBack) {
  // The cycle runs without it: the mobile is measured, the other beacons are receivers.
  qxtest::PublishedFix fix;
  ASSERT_TRUE(qxtest::waitUntil([&] { return modem.published(qxtest::kSquareMobile, &fix); }, 15000))
      << modem.node.console();
  ASSERT_TRUE(qxtest::waitUntil([&] { return aTimeResetNames(5); }, 5000));
  EXPECT_FALSE(aTimeResetNames(kSquareSleeper));
  EXPECT_NE(worldLine(kSquareSleeper).find(" asleep "), std::string::npos) << worldLine(kSquareSleeper);
  EXPECT_EQ(worldLine(kSquareSleeper).find(" listed"), std::string::npos) << worldLine(kSquareSleeper);
  const std::vector<bool> before = listsHeardKeepItAsleep();
  ASSERT_FALSE(before.empty());  // the map load's wake of the others went out
  for (size_t i = 0; i < before.size(); i++) EXPECT_TRUE(before[i]) << "list " << i;

  // Guard "SLP!", sleep mode 2: wake.
  std::string out;
  ASSERT_EQ(qxtest::runHostProgram("qx_host", dir.path(), {"write", "8", "0xB006", "0", "534C502102000000"},
                                   "host.txt", &out),
            0);
  EXPECT_NE(out.find("write acknowledgement from 8, code 0xb006, result 0"), std::string::npos) << out;

  EXPECT_TRUE(qxtest::waitUntil([&] { return worldLine(kSquareSleeper).find(" listed") != std::string::npos; }, 20000))
      << worldLine(kSquareSleeper) << modem.node.console();
  EXPECT_NE(worldLine(kSquareSleeper).find(" awake "), std::string::npos) << worldLine(kSquareSleeper);
  const std::vector<bool> after = listsHeardKeepItAsleep();
  ASSERT_GT(after.size(), before.size());
  EXPECT_NE(std::find(after.begin() + static_cast<long>(before.size()), after.end(), false), after.end())
      << "no list after the wake lets it wake";
  EXPECT_NE(modem.node.console().find("Anybody home reply for device: 8"), std::string::npos);
  EXPECT_TRUE(qxtest::waitUntil([&] { return aTimeResetNames(kSquareSleeper); }, 10000)) << modem.node.console();
}

}  // namespace
