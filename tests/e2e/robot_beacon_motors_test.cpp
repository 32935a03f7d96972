// The real qx_robot between a simulated beacon (ttyACM2) and the simulated motors board
// (ttyACM5) behind the stand-in positioning API library: the beacon's positions reach
// the board as ultrasound records, its direct commands as motion and robot commands,
// and the board's telemetry comes back in the user data; and a modem's UART stream
// relayed through the beacon is read without a CRC error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/beacon_run.h"
#include "support/robot_process.h"
#include "support/startable_board.h"
#include "support/temp_dir.h"

using qxtest::sleepMs;

namespace {

// Ultrasound record: x 1000, y -2000, z 300 mm, yaw 900 decidegrees (from the fused
// IMU's quaternion), good position, source 1, mismatch 0, then 15 zero bytes.
const std::string kUltrasoundRecord =
    " qx_set_robot_position ffe803000030f8ffff2c010000" "8403" "000100" + std::string(30, '0') + "\n";

class BeaconMotorsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    ASSERT_TRUE(sim.ok("port add 5 usb-Quorvantix_LinkPort-W5N_1-if00"));
    ASSERT_TRUE(qxtest::addBeacon(sim, 2, 12));
    ASSERT_TRUE(sim.ok("beacon 2 quaternion 0 0 5000 5000"));
  }
  void TearDown() override {
    if (!robot.running()) return;
    EXPECT_EQ(robot.stop(), 0) << robot.console();
  }
  void startRobot() { ASSERT_TRUE(qxtest::startWithMotorsAndBeacon(robot, dir.path(), "12")); }
  std::string captures(const char* function) { return sim.command(std::string("motors 5 captures ") + function); }
  bool captured(const char* function, const std::string& text, int timeoutMs = 3000) {
    return qxtest::waitUntil([&] { return captures(function).find(text) != std::string::npos; }, timeoutMs);
  }

  TempDir dir;
  qxtest::RobotsimProcess sim;
  qxtest::RobotProcess robot;
};

}  // namespace

TEST_F(BeaconMotorsRun, BeaconPositionsReachTheBoardAsUltrasoundRecords) {
  startRobot();
  EXPECT_TRUE(captured("qx_set_robot_position", kUltrasoundRecord)) << captures("qx_set_robot_position");
  // A new position is sent as it comes.
  ASSERT_TRUE(sim.ok("beacon 2 position -1500 2500 0 17"));
  EXPECT_TRUE(captured("qx_set_robot_position", " qx_set_robot_position ff24faffffc409000000000000840300010000"))
      << captures("qx_set_robot_position");
}

// The x of every ultrasound record the board got, in order.
std::vector<long> recordXs(const std::string& captures) {
  std::vector<long> xs;
  for (const qxtest::PositionRecord& r : qxtest::positionRecords(captures))
    if (r.bad == 0 && r.source == 1) xs.push_back(r.x);
  return xs;
}

TEST_F(BeaconMotorsRun, AWalkingBeaconsPositionsFollowItToTheBoard) {
  ASSERT_TRUE(sim.ok("beacon 2 position 0 0 0 17"));
  startRobot();
  sim.command("motors 5 clear");
  ASSERT_TRUE(sim.ok("beacon 2 walk 2000 0 0 2000"));
  sleepMs(3000);
  const std::vector<long> xs = recordXs(captures("qx_set_robot_position"));
  ASSERT_GE(xs.size(), 10u) << captures("qx_set_robot_position");
  for (size_t i = 1; i < xs.size(); i++) EXPECT_GE(xs[i], xs[i - 1]) << i;
  EXPECT_LT(xs.front(), 1000);
  EXPECT_EQ(xs.back(), 2000);
}

TEST_F(BeaconMotorsRun, ADirectMotionCommandBecomesTheBoardsMotionCommand) {
  startRobot();
  // Move type 1 at speed 50, no items, param1 10, no path.
  // A frame that arrives while the robot re-reads the beacon's settings after start-up
  // is taken as part of that answer and lost, as a real beacon's would be: send again.
  bool commanded = false;
  for (int attempt = 0; attempt < 3 && !commanded; attempt++) {
    ASSERT_TRUE(sim.ok("beacon 2 send J 513 013200 0a00 0000 0000 00 00 00"));
    commanded = robot.waitFor("Motors command: 1 1 50 10\r\n", 3000);
  }
  EXPECT_TRUE(commanded) << robot.console();
  EXPECT_NE(captures("qx_set_robot_motors_control2").find(" qx_set_robot_motors_control2 ff"), std::string::npos);
  EXPECT_EQ(robot.console().find("...failed\r"), std::string::npos) << robot.console();
}

TEST_F(BeaconMotorsRun, AStopDuringAMovementWithAPathIndexPausesWithoutAPrompt) {
  ASSERT_TRUE(sim.ok("motors 5 step 255"));
  ASSERT_TRUE(sim.ok("motors 5 run 3"));
  startRobot();
  sleepMs(500);  // a telemetry read has brought the movement in progress
  // Stop (move type 0, speed 0), no items, path index 1.
  ASSERT_TRUE(sim.ok("beacon 2 send J 513 000000 0000 0000 0000 01 00 00"));
  EXPECT_TRUE(robot.waitFor("Robot command: 4\r\n", 3000)) << robot.console();
  EXPECT_TRUE(robot.waitFor("Motors command: 0 4 0 0\r\n", 3000)) << robot.console();
  for (const char* mark : {"-----4", "-----6", "-----5"})
    EXPECT_NE(robot.console().find(mark), std::string::npos) << mark << "\n" << robot.console();
  EXPECT_TRUE(captured("qx_set_robot_command", " qx_set_robot_command ff04")) << captures("qx_set_robot_command");
  sleepMs(500);
  EXPECT_EQ(robot.shellLog().find("cubbot_stopped"), std::string::npos) << robot.shellLog();
}

TEST_F(BeaconMotorsRun, TheBoardsBatteryComesBackInTheStatusUserData) {
  ASSERT_TRUE(sim.ok("motors 5 battery 74"));
  startRobot();
  sim.command("beacon 2 frames clear");
  EXPECT_TRUE(qxtest::waitUntil(
      [&] {
        for (const std::string& b : qxtest::userDataBlocks(qxtest::beaconFrames(sim, 2)))
          if (b.rfind("0131", 0) == 0 && b.substr(2 * 28, 2) == "4a") return true;
        return false;
      },
      3000));
}

// The modem's stream, forwarded from its simulated motherboard's UART to the beacon's
// relay port, reaches the robot: its empty beacons frame (code 18) is read whole.
TEST_F(BeaconMotorsRun, ARelayedModemStreamIsReadWithoutCrcErrors) {
  ASSERT_TRUE(sim.ok("beacon 2 stream 0"));
  startRobot();
  qxtest::MbsimProcess mbsim;
  qxtest::OrbinodeProcess node;
  const std::string modemDir = dir.path() + "/modem";
  mkdir(modemDir.c_str(), 0755);
  ASSERT_TRUE(mbsim.start(modemDir));
  ASSERT_TRUE(qxtest::configureStartableBoard(mbsim));
  const int port = 20000 + static_cast<int>(getpid() % 20000);
  ASSERT_TRUE(sim.ok("beacon 2 relay " + std::to_string(port)));
  ASSERT_TRUE(mbsim.ok("uartudp " + std::to_string(port)));
  ASSERT_TRUE(node.start(modemDir, &mbsim));
  ASSERT_TRUE(node.waitStarted()) << node.console();
  EXPECT_TRUE(qxtest::waitUntil([&] { return sim.command("beacon 2 stats").find("relayed 0 ") == std::string::npos; },
                                5000));
  EXPECT_TRUE(robot.waitFor("Received bytes: 8 ", 4000)) << robot.console();
  EXPECT_EQ(robot.console().find("CRC error"), std::string::npos) << robot.console();
  node.signal(SIGINT);
  sleepMs(200);
  node.signal(SIGINT);
  EXPECT_EQ(node.waitExit(), 0);
}
