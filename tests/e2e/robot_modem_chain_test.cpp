// The whole chain from a simulated mobile to the robot's wheels: the real orbinode
// measures the mobile in its measuring world, streams its fixes on the motherboard's
// UART, the simulated board forwards them (uartudp) to the robot's simulated beacon,
// which relays each frame to the real qx_robot on its serial line; the robot hands the
// position to the motors board behind the stand-in library as an ultrasound record.
// The records must stand where the world put the mobile, and follow it when it moves;
// a direct command from the beacon meanwhile still becomes the board's motion command.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/beacon_run.h"
#include "support/frozen_square_modem.h"
#include "support/robot_process.h"
#include "support/temp_dir.h"

namespace {

// The fixes the modem publishes are within a few millimetres of the truth; what the
// robot receives carries them unchanged, so the records are held to the modem's own
// accuracy.
constexpr double kToleranceMm = 30.0;

qxtest::PlanePoint pointOf(const qxtest::PositionRecord& r) {
  return {static_cast<double>(r.x), static_cast<double>(r.y)};
}

class RobotModemChain : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(robotsim.start(dir.path()));
    ASSERT_TRUE(robotsim.ok("port add 5 usb-Quorvantix_LinkPort-W5N_1-if00"));
    // The robot's beacon carries the mobile's address and streams nothing of its own:
    // every position the robot reads comes through the relay.
    ASSERT_TRUE(qxtest::addBeacon(robotsim, 2, qxtest::kSquareMobile, "-1000 -1000 0 17"));
    ASSERT_TRUE(robotsim.ok("beacon 2 stream 0"));
    const std::string modemDir = dir.path() + "/modem";
    mkdir(modemDir.c_str(), 0755);
    ASSERT_TRUE(modem.start(modemDir));
    const std::string port = std::to_string(20000 + static_cast<int>(getpid() % 20000));
    ASSERT_TRUE(robotsim.ok("beacon 2 relay " + port));
    ASSERT_TRUE(modem.sim.ok("uartudp " + port));
    ASSERT_TRUE(qxtest::startWithMotorsAndBeacon(robot, dir.path(), std::to_string(qxtest::kSquareMobile)));
    ASSERT_TRUE(modem.startModem());
  }
  void TearDown() override {
    if (robot.running()) {
      EXPECT_EQ(robot.stop(), 0) << robot.console();
    }
    if (modem.node.running()) {
      EXPECT_EQ(modem.stopModem(), 0) << modem.node.console();
    }
  }

  std::vector<qxtest::PositionRecord> records() {
    return qxtest::positionRecords(robotsim.command("motors 5 captures qx_set_robot_position"));
  }
  // Waits for an ultrasound record with a good position within tolerance of the
  // mobile's true place; that record in *out.
  bool recordAtTheTruth(qxtest::PositionRecord* out, int timeoutMs) {
    return qxtest::waitUntil(
        [&] {
          const qxtest::PlanePoint truth = modem.truth(qxtest::kSquareMobile);
          for (const qxtest::PositionRecord& r : records()) {
            if (r.source == 1 && r.bad == 0 && qxtest::planeDistance(pointOf(r), truth) <= kToleranceMm) {
              *out = r;
              return true;
            }
          }
          return false;
        },
        timeoutMs);
  }

  TempDir dir;
  qxtest::RobotsimProcess robotsim;
  qxtest::RobotProcess robot;
  qxtest::FrozenSquareModem modem;
};

TEST_F(RobotModemChain, TheMeasuredMobileReachesTheMotorsBoardAtItsTruePlace) {
  qxtest::PositionRecord r;
  ASSERT_TRUE(recordAtTheTruth(&r, 20000)) << robotsim.command("motors 5 captures qx_set_robot_position")
                                           << robot.console() << modem.node.console();
  EXPECT_LE(std::labs(r.z), static_cast<long>(kToleranceMm)) << r.hex;
  std::printf("at 2000, 3000: record %ld, %ld, %ld\n", r.x, r.y, r.z);
  // The relay's frames are read whole.
  EXPECT_EQ(robot.console().find("CRC error"), std::string::npos) << robot.console();

  // A direct command from the beacon while the relayed stream goes on (move type 1 at
  // speed 50, param1 10) becomes the board's motion command.
  ASSERT_TRUE(robotsim.ok("beacon 2 send J 513 013200 0a00 0000 0000 00 00 00"));
  EXPECT_TRUE(robot.waitFor("Motors command: 1 1 50 10\r\n", 3000)) << robot.console();
  EXPECT_NE(robotsim.command("motors 5 captures qx_set_robot_motors_control2").find(" qx_set_robot_motors_control2 ff"),
            std::string::npos);

  // The mobile moves; the records follow it to its new place and, once there, stay.
  ASSERT_TRUE(modem.sim.ok("measure place 20 4500 1500 0"));
  robotsim.command("motors 5 clear");
  ASSERT_TRUE(recordAtTheTruth(&r, 20000)) << robotsim.command("motors 5 captures qx_set_robot_position");
  EXPECT_NEAR(r.x, 4500, kToleranceMm);
  EXPECT_NEAR(r.y, 1500, kToleranceMm);
  std::printf("at 4500, 1500: record %ld, %ld, %ld\n", r.x, r.y, r.z);
  const std::vector<qxtest::PositionRecord> after = records();
  bool arrived = false;
  for (const qxtest::PositionRecord& a : after) {
    const bool atNew = qxtest::planeDistance(pointOf(a), {4500, 1500}) <= kToleranceMm;
    if (arrived) {
      EXPECT_TRUE(atNew) << a.hex;
    }
    arrived = arrived || atNew;
  }
}

}  // namespace
