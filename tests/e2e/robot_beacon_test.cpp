// The real qx_robot against simulated beacons served by qx_robotsim: the port search,
// the radio-settings reads and their failure lines, the main beacon, the user-data
// blocks, settings writes and page reads, robot commands, bad frames, a silent line and
// a line that hangs up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/beacon_run.h"
#include "support/robot_process.h"
#include "support/temp_dir.h"

using qxtest::CapturedFrame;
using qxtest::countOf;
using qxtest::sleepMs;

namespace {

const char* const kOpenAcm2 = "Try open port /dev/ttyACM2 \r\n";
// Reader 0 opened the port (the other reader's attempts on it fail with "...failed").
const char* const kOpened = "Try open port /dev/ttyACM2 \r\n--- check nimbet ---\r";
const char* const kRadio12 = "Address: 12, Channel: 7, Band:4 \r\n";
const char* const kRadioChipRead = "ff0302010000006c";
// A settings write: 0x0A, 0, then the page's bytes 3 to 31 (1 to 29 here).
const char* const kSettingsWrite =
    "J 515 0a00 0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d";
const char* const kSettingsConfirmation = "004a0302a0c3";
// Robot command 22 ("map changed") id 1: 0x0A, 'c', then record bytes 3 to 31.
const char* const kMapChangedCommand = "J 515 0a63 165aa53c01 000000000000000000000000000000000000000000000000";
// The user-data blocks of a robot without a motors board or lidars.
const std::string kIdleStatusBlock = "0131" + std::string(48, '0') + "0000" + "00" + "0000" + "0b" + std::string(30, '0');
const std::string kIdleMovementBlock =
    "0331" + std::string(24, '0') + "0000ff0000000000" + "0000" + std::string(32, '0') + "01" + "0000";

class BeaconRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    mkdir((sim.root() + "/proc").c_str(), 0755);
    std::ofstream(sim.root() + "/proc/cpuinfo") << "processor\t: 0\nSerial\t\t: 00000000a1b2c3d4\nModel\t\t: Pi 3\n";
  }
  void TearDown() override {
    if (!robot.running()) return;
    EXPECT_EQ(robot.stop(), 0) << robot.console();
  }
  void startRobot() {
    ASSERT_TRUE(robot.start(dir.path()));
    ASSERT_TRUE(robot.waitStarted()) << robot.console();
  }
  // Starts the robot with beacon 12 on ttyACM2 and waits until it is the main beacon.
  void startWithMainBeacon(const std::string& position = "1000 -2000 300 17") {
    ASSERT_TRUE(qxtest::addBeacon(sim, 2, 12, position));
    startRobot();
    ASSERT_TRUE(robot.waitFor(kOpenAcm2, 4000)) << robot.console();
    ASSERT_TRUE(robot.waitFor("Main nimbet: 12 \r\n", 8000)) << robot.console();
  }
  bool send(int port, const std::string& request) {
    return sim.ok("beacon " + std::to_string(port) + " send " + request);
  }
  // Waits until the robot has sent a frame starting with prefix at least n times.
  bool waitForFrame(const std::string& prefix, size_t n = 1, int timeoutMs = 3000) {
    return qxtest::waitUntil(
        [&] { return qxtest::framesStarting(qxtest::beaconFrames(sim, 2), prefix).size() >= n; }, timeoutMs);
  }
  size_t consoleCount(const std::string& text) { return countOf(robot.console(), text); }

  TempDir dir;
  qxtest::RobotsimProcess sim;
  qxtest::RobotProcess robot;
};

}  // namespace

TEST_F(BeaconRun, FindsTheBeaconReadsItsRadioThreeTimesAndMakesItMain) {
  startWithMainBeacon();
  ASSERT_TRUE(robot.waitForCount(kRadio12, 3, 6000)) << robot.console();
  EXPECT_NE(robot.console().find("*********** Nimbet CC1200, "), std::string::npos);
  sleepMs(2500);  // no more reads while the beacon keeps streaming
  EXPECT_EQ(consoleCount(kRadio12), 3u) << robot.console();
  // A read answered too late for a loaded machine's 5 ms fails and is tried again, so
  // there may be more reads than successes; each is more than 1 s after the one before.
  const std::vector<CapturedFrame> reads = qxtest::framesStarting(qxtest::beaconFrames(sim, 2), kRadioChipRead);
  ASSERT_GE(reads.size(), 3u);
  for (size_t i = 1; i < reads.size(); i++) EXPECT_GE(reads[i].time - reads[i - 1].time, 1.0) << i;
  EXPECT_GE(qxtest::framesStarting(qxtest::beaconFrames(sim, 2), "ff03011200").size(), 3u);
  sleepMs(1500);
  EXPECT_EQ(qxtest::framesStarting(qxtest::beaconFrames(sim, 2), kRadioChipRead).size(), reads.size())
      << "no reads once three succeeded";
}

TEST_F(BeaconRun, UserDataBlocksAlternateAtAboutTenHertzAndMatchTheIdleRobot) {
  startWithMainBeacon();
  sim.command("beacon 2 frames clear");
  sleepMs(3000);
  const std::vector<CapturedFrame> frames = qxtest::beaconFrames(sim, 2);
  const std::vector<CapturedFrame> user = qxtest::framesStarting(frames, "00490002");
  ASSERT_GE(user.size(), 2u);
  const double span = user.back().time - user.front().time;
  const double rate = static_cast<double>(user.size() - 1) / span;
  EXPECT_GT(rate, 7.0);
  EXPECT_LT(rate, 13.0);
  const std::vector<std::string> blocks = qxtest::userDataBlocks(frames);
  ASSERT_EQ(blocks.size(), user.size()) << "every user-data frame is whole";
  for (size_t i = 0; i < blocks.size(); i++) {
    const bool status = blocks[i].rfind("0131", 0) == 0;
    EXPECT_EQ(blocks[i], status ? kIdleStatusBlock : kIdleMovementBlock) << i;
    if (i > 0) {
      EXPECT_NE(blocks[i].substr(0, 4), blocks[i - 1].substr(0, 4)) << "blocks alternate, " << i;
    }
  }
}

TEST_F(BeaconRun, ASettingsWriteIsConfirmedSavedAndReadBackOnPageZero) {
  startWithMainBeacon();
  ASSERT_TRUE(send(2, kSettingsWrite));
  ASSERT_TRUE(waitForFrame(kSettingsConfirmation)) << robot.console();
  ASSERT_TRUE(robot.waitFor("Robot settings saved \r", 3000)) << robot.console();
  const std::string file = qxtest::readFile(dir.path() + "/robot_settings");
  ASSERT_EQ(file.size(), 36u);
  for (size_t i = 3; i < 32; i++) EXPECT_EQ(static_cast<uint8_t>(file[4 + i]), i - 2) << "page byte " << i;
  ASSERT_TRUE(send(2, "I 515 00"));
  ASSERT_TRUE(waitForFrame("0049030220")) << robot.console();
  const std::string reply = qxtest::framesStarting(qxtest::beaconFrames(sim, 2), "0049030220").back().hex;
  ASSERT_EQ(reply.size(), 2u * (32 + 7));
  // Page, 1, 0x31, bytes 3 to 26 as written, then the board's version (none here:
  // 0x70, 0x80, 0) and the program's own, 40 and 7.
  EXPECT_EQ(reply.substr(10, 64), "000131" "0102030405060708090a0b0c0d0e0f101112131415161718" "7080002807");
}

TEST_F(BeaconRun, AMapChangedCommandTwiceWithinThreeSecondsPlaysItsPromptOnce) {
  startWithMainBeacon();
  ASSERT_TRUE(send(2, kMapChangedCommand));
  ASSERT_TRUE(waitForFrame(kSettingsConfirmation)) << robot.console();
  sleepMs(1000);
  ASSERT_TRUE(send(2, kMapChangedCommand));
  ASSERT_TRUE(waitForFrame(kSettingsConfirmation, 2)) << robot.console();
  sleepMs(1500);
  EXPECT_EQ(countOf(robot.shellLog(), "aplay ./sounds/map_changed.wav"), 1u) << robot.shellLog();
}

TEST_F(BeaconRun, ABadCrcIsReportedWithTheFrameLength) {
  startWithMainBeacon("1000 -2000 300 1");
  ASSERT_TRUE(sim.ok("beacon 2 fault badcrc 2"));
  EXPECT_TRUE(robot.waitFor("CRC error   23\r\n", 3000)) << robot.console();
}

TEST_F(BeaconRun, RadioReadFailuresAreReportedAndTheReadIsTriedAgain) {
  ASSERT_TRUE(qxtest::addBeacon(sim, 2, 12));
  ASSERT_TRUE(sim.ok("beacon 2 fault answersize"));
  startRobot();
  ASSERT_TRUE(robot.waitFor("Wrong radio settings answer size: 52 \r\n", 6000)) << robot.console();
  ASSERT_TRUE(sim.ok("beacon 2 fault answercrc"));
  ASSERT_TRUE(robot.waitFor("Wrong radio settings CRC answer\r", 4000)) << robot.console();
  ASSERT_TRUE(sim.ok("beacon 2 fault address0"));
  ASSERT_TRUE(robot.waitFor("*********** Nimbet CC1200, ", 4000)) << robot.console();
  EXPECT_EQ(consoleCount("Address: "), 0u) << "address 0 fails the read";
  ASSERT_TRUE(sim.ok("beacon 2 fault none"));
  EXPECT_TRUE(robot.waitFor(kRadio12, 4000)) << robot.console();
}

TEST_F(BeaconRun, TenSecondsOfSilenceCheckThePortAndReopenIt) {
  startWithMainBeacon();
  ASSERT_EQ(consoleCount(kOpened), 1u);
  ASSERT_TRUE(sim.ok("beacon 2 fault silence"));
  const size_t from = robot.console().size();
  const auto since = [&] { return robot.console().substr(from); };
  // The reader's state, "H1: <address> <working>", is printed every second.
  sleepMs(8000);
  EXPECT_EQ(since().find("H1: 12 0"), std::string::npos) << "a silent line is kept for 10 s\n" << since();
  EXPECT_NE(since().find("H1: 12 1"), std::string::npos) << since();
  EXPECT_TRUE(qxtest::waitUntil([&] { return since().find("H1: 12 0") != std::string::npos; }, 5000)) << since();
  EXPECT_TRUE(qxtest::waitUntil([&] { return consoleCount(kOpened) >= 2; }, 6000)) << since();
}

TEST_F(BeaconRun, OfTwoBeaconsTheHigherAddressIsMain) {
  ASSERT_TRUE(qxtest::addBeacon(sim, 2, 12));
  ASSERT_TRUE(qxtest::addBeacon(sim, 3, 30));
  startRobot();
  ASSERT_TRUE(robot.waitFor("Main nimbet: 30 \r\n", 12000)) << robot.console();
  sleepMs(1500);
  const std::string out = robot.console();
  EXPECT_GT(out.rfind("Main nimbet: 30 \r\n"), out.rfind("Main nimbet: 12 \r\n") + 1) << out;
  // The user data goes to the main beacon only.
  sim.command("beacon 2 frames clear");
  sim.command("beacon 3 frames clear");
  sleepMs(1000);
  EXPECT_FALSE(qxtest::userDataBlocks(qxtest::beaconFrames(sim, 3)).empty());
  EXPECT_TRUE(qxtest::userDataBlocks(qxtest::beaconFrames(sim, 2)).empty());
}

TEST_F(BeaconRun, AHungUpLineCostsNoCpuAndTheRestoredLineIsReadAgain) {
  startWithMainBeacon();
  ASSERT_TRUE(sim.ok("beacon 2 hangup"));
  sleepMs(500);
  const double before = qxtest::cpuSeconds(robot.pid());
  sleepMs(3000);
  const double used = qxtest::cpuSeconds(robot.pid()) - before;
  ASSERT_GE(before, 0);
  EXPECT_LT(used, 0.3) << "CPU seconds in 3 s with the line hung up";
  const size_t radioLines = consoleCount(kRadio12);
  ASSERT_TRUE(sim.ok("port add 2 usb-Quorvantix_Nimbet_12-if00"));
  EXPECT_TRUE(qxtest::waitUntil([&] { return consoleCount(kRadio12) > radioLines; }, 20000)) << robot.console();
}

TEST_F(BeaconRun, ABurstIsFlushedAndTornFramesAndGarbageStopNothing) {
  startWithMainBeacon();
  ASSERT_TRUE(sim.ok("beacon 2 burst 10"));
  EXPECT_TRUE(robot.waitFor("Flushed: ", 3000)) << robot.console();
  ASSERT_TRUE(sim.ok("beacon 2 truncated"));
  // The torn frame takes the next frame's first bytes as its own: one CRC error.
  EXPECT_TRUE(robot.waitFor("CRC error   29\r\n", 3000)) << robot.console();
  ASSERT_TRUE(sim.ok("beacon 2 garbage 600"));
  sleepMs(300);
  sim.command("beacon 2 frames clear");
  sleepMs(1000);
  // Positions still arrive: each new one is answered with user data.
  EXPECT_GE(qxtest::userDataBlocks(qxtest::beaconFrames(sim, 2)).size(), 5u);
  EXPECT_TRUE(robot.running());
}
