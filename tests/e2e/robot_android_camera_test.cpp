// The qx_robot binary's Android link and camera thread with no phone and no camera (the
// sandbox has no USB device and no camera): the link keeps trying to connect while the
// robot runs, and the orderly end stops the camera thread, then the link thread.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>

#include "support/robot_process.h"
#include "support/temp_dir.h"

namespace {

const char* const kNoPhone = "Android: problem acquireing handle\nAFailed init libusb\n";

class RobotAndroidCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    ASSERT_TRUE(robot.start(dir.path()));
    ASSERT_TRUE(robot.waitStarted()) << robot.console();
  }

  TempDir dir;
  qxtest::RobotsimProcess sim;
  qxtest::RobotProcess robot;
};

TEST_F(RobotAndroidCamera, NoPhoneIsTriedAgainAndTheEndStopsBothThreadsInOrder) {
  // The first attempt at start-up, another after 31 failed passes and the next 1 s tick.
  ASSERT_TRUE(robot.waitForCount(kNoPhone, 2, 10000)) << robot.console();
  std::string out = robot.console();
  size_t reconnect = out.find("--- No Android conection. Reconnecting...\r");
  ASSERT_NE(reconnect, std::string::npos) << out;
  EXPECT_LT(out.find(kNoPhone), reconnect);
  EXPECT_NE(out.find("   RealSense object ready\r"), std::string::npos);
  EXPECT_EQ(out.find("Sensor info:"), std::string::npos);

  robot.signal(SIGINT);
  qxtest::sleepMs(300);
  robot.signal(SIGINT);
  EXPECT_EQ(robot.waitExit(5000), 0);
  out = robot.console();
  const char* const endLines[] = {"Stop Realsense item \r", "Close RealSense thread \r", "Realsense closed \r",
                                  "Close Android thread \r", "\r\nClosing robot \r"};
  size_t at = 0;
  for (const char* line : endLines) {
    size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << out;
    at = found + std::strlen(line);
  }
}

}  // namespace
