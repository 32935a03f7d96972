// The qx_robot binary with its simulated peers: start-up lines and shell commands, the
// once-a-second reader line, the EKF mode from the settings file, the buttons board's
// fault lines, Ctrl+C handling and a GPIO library that cannot start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/robot_process.h"
#include "support/temp_dir.h"

using qxtest::sleepMs;

namespace {

// The last output of an orderly end: StartsUpAndEndsInOrder compares the console's tail with it,
// so text printed after it fails that test.
const char* const kClosing = "\r\nClosing robot \r";
const char* const kReaders = "H1: 0 0   H2: 0 0     / 100  101 \r\n";

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Builds a 36-byte settings file: 4 leading bytes, then a zeroed 32-byte page. Page byte 5
// therefore sits at file offset 9, and a value of 0x08 there makes the robot report EKF mode 2.
std::string settingsFile(uint8_t byte5) {
  std::string b = {'\xB8', '\x3C', '\xA0', '\x81'};
  b.append(32, '\0');
  b[4 + 5] = static_cast<char>(byte5);
  return b;
}

class RobotRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    mkdir((sim.root() + "/proc").c_str(), 0755);
    // The robot's CPU ID line is checked against this serial: its last six digits, b2c3d4, come
    // first, then the whole number.
    writeFile(sim.root() + "/proc/cpuinfo", "processor\t: 0\nSerial\t\t: 00000000a1b2c3d4\nModel\t\t: Pi 3\n");
  }
  // A failed ASSERT here returns from this helper only; the calling test carries on.
  void startRobot(qxtest::Env env = {}) {
    ASSERT_TRUE(robot.start(dir.path(), env));
    ASSERT_TRUE(robot.waitStarted()) << robot.console();
  }
  // Two Ctrl+C 0.3 s apart: the orderly end.
  int stopRobot() {
    // The gap must stay short: SignalsFarApartKeepItRunning shows that two signals 1.5 s apart do
    // not end the robot. The fixture has no TearDown, so a test that leaves the robot running
    // calls this itself and checks the status.
    robot.signal(SIGINT);
    sleepMs(300);
    robot.signal(SIGINT);
    return robot.waitExit(5000);
  }

  // Members are destroyed in reverse order, so the directory outlives both processes that use it.
  TempDir dir;
  qxtest::RobotsimProcess sim;
  qxtest::RobotProcess robot;
};

TEST_F(RobotRun, StartsUpAndEndsInOrder) {
  startRobot();
  // The EKF line is expected after the first reader line, so waiting for a second one gives it
  // time to appear.
  ASSERT_TRUE(robot.waitForCount(kReaders, 2, 6000)) << robot.console();
  std::string out = robot.console();
  const char* const startLines[] = {
      "Quorvantix Cubbot robot V7.407\r",
      "CPU ID: b2c3d4  / 00000000a1b2c3d4\n \r\n",
      "GPIO lib loaded \r",
      "Quorvantix API load FAILED \r",
      "Starting RealSense...",
      "Connecting to Android ...\r",
      "Starting execution \r",
      kReaders,
      "EKF mode: 0 \r\n",
  };
  // Each search starts where the last match ended, so the lines must come in this order, though
  // others may stand between them.
  size_t at = 0;
  for (const char* line : startLines) {
    size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << out;
    at = found + std::strlen(line);
  }
  EXPECT_EQ(out.rfind("Quorvantix Cubbot robot", 0), 0u);
  // The whole log is compared, so an extra, missing or reordered shell command fails.
  EXPECT_EQ(robot.shellLog(),
            "gpio mode 23 alt0\ngpio mode 26 alt0\nsudo cp /media/qx_flash/*.wav ./sounds\naplay ./sounds/Boot_completed.wav\n");

  EXPECT_EQ(stopRobot(), 0);
  // The earlier copy was taken before the stop and lacks the closing lines.
  out = robot.console();
  size_t buttons = out.find("close buttons read thread \r");
  size_t camera = out.find("Realsense closed \r");
  size_t closing = out.find(kClosing);
  ASSERT_NE(buttons, std::string::npos) << out;
  ASSERT_NE(camera, std::string::npos);
  ASSERT_NE(closing, std::string::npos);
  EXPECT_LT(buttons, camera);
  EXPECT_LT(camera, closing);
  EXPECT_EQ(out.substr(out.size() - std::strlen(kClosing)), kClosing);
}

TEST_F(RobotRun, EkfModeComesFromTheSettingsFile) {
  writeFile(dir.file("robot_settings"), settingsFile(0x08));
  startRobot();
  ASSERT_TRUE(robot.waitFor("EKF mode: 2 \r\n", 6000)) << robot.console();
  EXPECT_NE(robot.console().find("Robot settings loaded \r"), std::string::npos);
  EXPECT_EQ(robot.console().find("EKF mode: 0 \r\n"), std::string::npos);
  EXPECT_EQ(stopRobot(), 0);
}

TEST_F(RobotRun, ShortSettingsFileIsRefused) {
  // Only the last of the 36 bytes is cut. Byte 5 is still there, so mode 0 shows that the whole
  // file is refused.
  writeFile(dir.file("robot_settings"), settingsFile(0x08).substr(0, 35));
  startRobot();
  ASSERT_TRUE(robot.waitFor("EKF mode: 0 \r\n", 6000)) << robot.console();
  EXPECT_NE(robot.console().find("Incorrect size of settings file \r"), std::string::npos);
  EXPECT_EQ(stopRobot(), 0);
}

TEST_F(RobotRun, ButtonsFaultLines) {
  startRobot();
  ASSERT_TRUE(sim.ok("buttons fault differ"));
  // The state is sent again on every try, so the test does not depend on the robot already reading
  // the buttons when the first one goes out.
  ASSERT_TRUE(qxtest::waitUntil(
      [&] {
        sim.command("buttons 0x11");
        return robot.waitFor("Buttons state copies differ \r", 300);
      },
      8000))
      << robot.console();
  ASSERT_TRUE(sim.ok("buttons fault badcrc"));
  ASSERT_TRUE(sim.ok("buttons 0x11"));
  EXPECT_TRUE(robot.waitFor("Buttons CRC error   12\r\n", 3000)) << robot.console();
  ASSERT_TRUE(sim.ok("buttons fault second"));
  ASSERT_TRUE(sim.ok("buttons 0x11"));
  EXPECT_EQ(stopRobot(), 0);
  // Counted after the exit so that late lines are included; the one match is the badcrc fault's.
  EXPECT_EQ(qxtest::countOf(robot.console(), "Buttons CRC error"), 1u);
}

TEST_F(RobotRun, SignalsFarApartKeepItRunning) {
  startRobot();
  robot.signal(SIGINT);
  sleepMs(1500);
  robot.signal(SIGINT);
  // Also keeps this signal well apart from the pair that stopRobot sends.
  sleepMs(1500);
  EXPECT_TRUE(robot.running());
  size_t readers = qxtest::countOf(robot.console(), kReaders);
  EXPECT_TRUE(robot.waitForCount(kReaders, readers + 1, 3000));  // the loop goes on
  EXPECT_EQ(robot.console().find(kClosing), std::string::npos);
  EXPECT_EQ(stopRobot(), 0);
}

TEST_F(RobotRun, GpioLibraryFailureEndsWithStatusOne) {
  // startRobot is not used because it waits for a completed start, and this run ends by itself.
  ASSERT_TRUE(robot.start(dir.path(), {{"QX_WIRINGPI_FAIL", "1"}}));
  EXPECT_EQ(robot.waitExit(5000), 1);
  std::string out = robot.console();
  EXPECT_NE(out.find("Failed load wiringPi \r"), std::string::npos) << out;
  EXPECT_EQ(out.find("GPIO lib loaded"), std::string::npos);
  // The failure comes before the gpio mode commands that a normal start runs.
  EXPECT_EQ(robot.shellLog().find("gpio"), std::string::npos);
}

}  // namespace
