// The qx_robot binary with the stand-in positioning API library on LD_LIBRARY_PATH and
// the simulated motors board of qx_robotsim on ttyACM5: the library version, the port,
// the board's version, the settings read and the movement pages, the obstacle prompt,
// the port following its by-id link, and the program without the library.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "support/robot_process.h"
#include "support/temp_dir.h"

using qxtest::sleepMs;

namespace {

const char* const kBoardLink = "usb-Quorvantix_LinkPort-W5N_1-if00";
const char* const kOpened = "Motors port opened: /dev/ttyACM5\r\n";

// The robot is not started in SetUp, so a test can put the board into a given state first and
// choose the library directory for its run.
class RobotMotorsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    ASSERT_TRUE(sim.ok(std::string("port add 5 ") + kBoardLink));
  }
  // Covers a test that ended early, too: with no robot running there is nothing to signal. The
  // exit status is not checked here.
  void TearDown() override {
    if (!robot.running()) return;
    robot.signal(SIGINT);
    sleepMs(300);
    robot.signal(SIGINT);
    robot.waitExit(5000);
  }
  // A failed assertion in this helper ends only the helper, not the calling test, so callers go on
  // to assert on the robot's output themselves.
  void startRobot(const std::string& libraryDir) {
    ASSERT_TRUE(robot.start(dir.path(), {{"LD_LIBRARY_PATH", libraryDir}}));
    ASSERT_TRUE(robot.waitStarted()) << robot.console();
  }
  // The board's captures of one function, one line each: "<time> <function> <hex>".
  std::string captures(const char* function) { return sim.command(std::string("motors 5 captures ") + function); }

  // Members are destroyed in reverse order, so the directory outlives the simulator and the robot
  // that work in it.
  TempDir dir;
  qxtest::RobotsimProcess sim;
  qxtest::RobotProcess robot;
};

TEST_F(RobotMotorsRun, OpensTheBoardAndExchangesItsPages) {
  startRobot(std::string(QX_BUILD_DIR) + "/quovapi");
  // Page 51 is the last line expected below, so the console copy taken next already holds the
  // earlier ones.
  ASSERT_TRUE(robot.waitFor("Robot movement file sent: page 51 \r\n", 8000)) << robot.console();
  std::string out = robot.console();
  const char* const lines[] = {"Quorvantix API version: 12345 \r\n", kOpened, "Odo CPU ID: ABCDEF \r\n",
                               "Odo version: 2 5 1 \r\n", "Robot settings received: page 0 \r\n",
                               "Robot movement file sent: page 50 \r\n", "Robot movement file sent: page 51 \r\n"};
  size_t at = 0;
  // Each search begins where the previous match ended, which checks the order while allowing other
  // output in between.
  for (const char* line : lines) {
    size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << out;
    at = found + std::string(line).size();
  }
  std::string greeting = captures("qx_open_port_by_name");
  // The console names the plain device path, but the library is handed the path under the
  // simulator's root.
  std::string device = sim.root() + "/dev/ttyACM5";
  std::string deviceHex;
  for (char c : device) {
    char b[3];
    // Two digits and the terminator fill b, so '/' becomes "2f". The cast keeps a byte above 7f
    // from being sign-extended into eight digits.
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(c));
    deviceHex += b;
  }
  EXPECT_NE(greeting.find(" qx_open_port_by_name " + deviceHex + "\n"), std::string::npos) << greeting;
  EXPECT_NE(captures("qx_get_robot_settings").find(" qx_get_robot_settings ff00\n"), std::string::npos);
  std::string pages = captures("qx_set_robot_settings");
  // The 32 settings bytes do not fit one page: page 50 (hex 32) carries the first 30, ending in
  // 2d0a, and two zero bytes of padding.
  EXPECT_NE(pages.find("ff3220640232010a149600501404"
                       "1e0a024602140246"
                       "0f5a0001140"
                       "70a34002d0a0000\n"),
            std::string::npos)
      << pages;
  // Page 51 (hex 33) carries the remaining two bytes, 14 04, and 30 zero bytes.
  EXPECT_NE(pages.find("ff33201404" + std::string(60, '0') + "\n"), std::string::npos) << pages;
  EXPECT_EQ(sim.command("motors 5 settings 50"),
            "64023201" "0a149600" "5014041e" "0a024602" "1402460f" "5a000114" "070a3400" "2d0a0000\nok\n");
}

TEST_F(RobotMotorsRun, ObstacleDuringAMovementPlaysThePrompt) {
  // The board is prepared before the robot starts, so the movement and the alarm are already there
  // when it connects.
  ASSERT_TRUE(sim.ok("motors 5 step 255"));
  ASSERT_TRUE(sim.ok("motors 5 run 3"));
  ASSERT_TRUE(sim.ok("motors 5 alarm 2"));
  startRobot(std::string(QX_BUILD_DIR) + "/quovapi");
  ASSERT_TRUE(qxtest::waitUntil(
      [&] { return robot.shellLog().find("aplay ./sounds/obstacle_detected.wav\n") != std::string::npos; }, 8000))
      << robot.shellLog() << robot.console();
}

TEST_F(RobotMotorsRun, PortFollowsItsByIdLink) {
  startRobot(std::string(QX_BUILD_DIR) + "/quovapi");
  ASSERT_TRUE(robot.waitFor(kOpened, 6000)) << robot.console();
  ASSERT_TRUE(sim.ok("port remove 5"));
  sleepMs(2500);  // the rescan drops the port
  ASSERT_TRUE(sim.ok(std::string("port add 5 ") + kBoardLink));
  // The first opening stays in the console, so only a count of two proves a second one.
  ASSERT_TRUE(robot.waitForCount(kOpened, 2, 6000)) << robot.console();
  EXPECT_TRUE(qxtest::waitUntil(
      [&] { return captures("qx_get_robot_telemetry").find("qx_get_robot_telemetry") != std::string::npos; }, 5000));
}

TEST_F(RobotMotorsRun, WithoutTheLibraryNoBoardCallIsMade) {
  std::string empty = dir.file("nolib");
  mkdir(empty.c_str(), 0755);
  startRobot(empty);
  ASSERT_TRUE(robot.waitFor("Motors port open failed: /dev/ttyACM5\r\n", 6000)) << robot.console();
  EXPECT_NE(robot.console().find("Quorvantix API load FAILED \r"), std::string::npos);
  EXPECT_EQ(robot.console().find("Quorvantix API version"), std::string::npos);
  // A bare "ok" means the board has no captured call to list.
  EXPECT_EQ(captures(""), "ok\n");
}

}  // namespace
