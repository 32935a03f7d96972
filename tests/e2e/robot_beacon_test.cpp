// The real qx_robot against a beacon line served by qx_robotsim: the reader finds and
// opens the beacon's port, asks it for its radio settings, reports a frame with a bad
// CRC and confirms a settings write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/robot_process.h"
#include "support/temp_dir.h"

namespace {

// A code 1 position frame (23 bytes) whose CRC is wrong.
const char* const kBadCrcPosition = "ff47010010000000000000000000000000000000008ba5";
// A settings write: 0x0A, 0, then bytes 1 to 29.
const char* const kSettingsWrite = "ff4a03021f0a000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d9bdc";

class BeaconRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    mkdir((sim.root() + "/proc").c_str(), 0755);
    std::ofstream(sim.root() + "/proc/cpuinfo") << "processor\t: 0\nSerial\t\t: 00000000a1b2c3d4\nModel\t\t: Pi 3\n";
  }
  std::string received() { return sim.command("received acm2"); }

  TempDir dir;
  qxtest::RobotsimProcess sim;
  qxtest::RobotProcess robot;
};

TEST_F(BeaconRun, OpensTheBeaconPortReportsBadCrcAndConfirmsASettingsWrite) {
  ASSERT_TRUE(sim.ok("port add 2 usb-Quorvantix_Nimbet_12-if00"));
  ASSERT_TRUE(robot.start(dir.path()));
  ASSERT_TRUE(robot.waitStarted()) << robot.console();
  ASSERT_TRUE(robot.waitFor("Try open port /dev/ttyACM2 \r\n", 4000)) << robot.console();
  // Nothing answers the radio-chip read: it is reported and retried.
  ASSERT_TRUE(robot.waitFor("Wrong radio settings answer size: 0 \r\n", 3000)) << robot.console();
  EXPECT_NE(received().find("ff0302010000006c"), std::string::npos);
  // A beacon that never answers is not working, so its port is reopened every few
  // seconds (discarding what waits on it): each frame is sent until it has its effect.
  EXPECT_TRUE(qxtest::waitUntil(
      [&] {
        sim.ok(std::string("raw acm2 ") + kBadCrcPosition);
        qxtest::sleepMs(200);
        return robot.console().find("CRC error   23\r\n") != std::string::npos;
      },
      5000))
      << robot.console();
  EXPECT_TRUE(qxtest::waitUntil(
      [&] {
        sim.ok(std::string("raw acm2 ") + kSettingsWrite);
        qxtest::sleepMs(200);
        return received().find("004a0302a0c3") != std::string::npos;
      },
      5000))
      << received();
  robot.signal(SIGINT);
  qxtest::sleepMs(300);
  robot.signal(SIGINT);
  EXPECT_EQ(robot.waitExit(5000), 0) << robot.console();
}

}  // namespace
