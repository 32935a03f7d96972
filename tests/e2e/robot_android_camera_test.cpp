// The qx_robot binary's Android link and camera thread: with no phone (and no camera)
// the link keeps trying to connect while the robot runs, and the orderly end stops the
// camera thread, then the link thread; with the simulated phone on qx_robotsim's USB bus
// the phone is switched into accessory mode, gets state packets and versions until it
// accepts them, and its unplugging brings a reconnect.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <initializer_list>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/robot_process.h"
#include "support/temp_dir.h"

namespace {

const char* const kNoPhone = "Android: problem acquireing handle\nAFailed init libusb\n";

class RobotAndroidCamera : public ::testing::Test {
 public:
  void SetUp() override { ASSERT_TRUE(sim.start(dir.path())); }
  void startRobot(qxtest::Env env = {}) {
    ASSERT_TRUE(robot.start(dir.path(), env));
    ASSERT_TRUE(robot.waitStarted()) << robot.console();
  }
  // The good packets the phone got, each as hex.
  std::vector<std::string> packets() {
    std::vector<std::string> out;
    std::istringstream in(sim.command("phone packets"));
    for (std::string line; std::getline(in, line) && line != "ok";) out.push_back(line);
    return out;
  }
  static int countId(const std::vector<std::string>& p, const char* startHex) {
    int n = 0;
    for (const std::string& s : p) n += s.rfind(startHex, 0) == 0;
    return n;
  }
  // Waits (polling the simulator) until the phone has at least n packets of the start.
  bool waitPackets(const char* startHex, int n, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
      if (countId(packets(), startHex) >= n) return true;
      qxtest::sleepMs(50);
    }
    return false;
  }

  TempDir dir;
  qxtest::RobotsimProcess sim;
  qxtest::RobotProcess robot;
};

TEST_F(RobotAndroidCamera, NoPhoneIsTriedAgainAndTheEndStopsBothThreadsInOrder) {
  startRobot();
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

// "./robot_settings" with the given EKF mode byte (page byte 5: 0x08 is mode 2).
void writeSettings(const std::string& path, uint8_t byte5) {
  std::string b = {'\xB8', '\x3C', '\xA0', '\x81'};
  b.append(32, '\0');
  b[4 + 5] = static_cast<char>(byte5);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
}

std::vector<std::string> lines(const std::string& answer) {
  std::vector<std::string> out;
  std::istringstream in(answer);
  for (std::string line; std::getline(in, line) && line != "ok";) out.push_back(line);
  return out;
}

// Runs the robot with a T265 in the given EKF mode; returns the camera polls within the
// 0.6 s after the mode is known (the camera is wanted until then), and ends the robot.
int runWithCamera(RobotAndroidCamera& t, uint8_t byte5);

const std::vector<std::string> kStartStop = {"open 0 1 1", "start 0 1", "stop 0 1", "close 0 1"};

TEST_F(RobotAndroidCamera, CameraPollsInEkfMode2AndIsClosedAtTheEnd) {
  EXPECT_GT(runWithCamera(*this, 0x08), 3);
  EXPECT_EQ(lines(sim.command("camera calls")), kStartStop);
}

TEST_F(RobotAndroidCamera, CameraNotNeededIsStoppedAndNeverPolled) {
  EXPECT_EQ(runWithCamera(*this, 0x00), 0);
  EXPECT_EQ(lines(sim.command("camera calls")), kStartStop);
}

// Each piece is found after the one before it.
static bool inOrder(const std::string& text, std::initializer_list<const char*> pieces) {
  size_t at = 0;
  for (const char* p : pieces) {
    at = text.find(p, at);
    if (at == std::string::npos) return false;
    at += std::strlen(p);
  }
  return true;
}

int runWithCamera(RobotAndroidCamera& t, uint8_t byte5) {
  EXPECT_TRUE(t.sim.ok("camera add t265"));
  EXPECT_TRUE(t.sim.ok("camera pose 0.1 0.2 -1.5 0 0 0 1 3 2"));
  EXPECT_TRUE(t.sim.ok("camera hold on"));
  writeSettings(t.dir.file("robot_settings"), byte5);
  t.startRobot();
  EXPECT_TRUE(t.robot.waitFor(byte5 == 0x08 ? "EKF mode: 2 \r\n" : "EKF mode: 0 \r\n", 6000)) << t.robot.console();
  qxtest::sleepMs(300);  // a pass of the camera thread sees the mode
  int before = std::atoi(t.sim.command("camera polls").c_str());
  qxtest::sleepMs(600);
  int polls = std::atoi(t.sim.command("camera polls").c_str()) - before;
  t.robot.signal(SIGINT);
  qxtest::sleepMs(300);
  t.robot.signal(SIGINT);
  EXPECT_EQ(t.robot.waitExit(5000), 0);
  std::string out = t.robot.console();
  // The camera thread prints these in this order; another thread's line may land between them.
  EXPECT_TRUE(inOrder(out, {"Sensor info: Stereo Module \r\n", "D435 found \r", "Sensor info: Tracking Module \r\n",
                            "T265 found \r", "Stream format: 9 \r\n", "Stream format: 31 \r\n"}))
      << out;
  return polls;
}

const char* const kState = "ff473100";
const char* const kVersions = "ff473200";

TEST_F(RobotAndroidCamera, PhoneIsSwitchedFedAndReconnectedWhenUnplugged) {
  ASSERT_TRUE(sim.ok("phone mode normal"));
  ASSERT_TRUE(sim.ok("phone reply 0x07 0"));
  startRobot();
  ASSERT_TRUE(robot.waitFor("Android connect done, no errors\n", 5000)) << robot.console();
  EXPECT_NE(robot.console().find("Android: attempted to put device into accessory mode\n"), std::string::npos);
  std::string strings = sim.command("phone strings");
  EXPECT_EQ(strings.find("Quorvantix\nCubbot\nCubbot\n1.0\nhttps://quorvantix.example/cubbot\n1234\n"), 0u)
      << strings;
  ASSERT_TRUE(waitPackets(kState, 5, 5000));
  std::vector<std::string> p = packets();
  // 0x07: versions after every state packet (the last pair may be half sent when read).
  EXPECT_GE(countId(p, kVersions), countId(p, kState) - 1);
  EXPECT_LE(countId(p, kVersions), countId(p, kState));
  for (const std::string& s : p) EXPECT_EQ(s.size(), 2u * 71u);

  ASSERT_TRUE(sim.ok("phone reply 0x0f 8"));
  qxtest::sleepMs(500);  // a reply with the new flags arrives
  ASSERT_TRUE(sim.ok("phone clear"));
  ASSERT_TRUE(waitPackets(kState, 5, 5000));
  EXPECT_EQ(countId(packets(), kVersions), 0);
  EXPECT_EQ(sim.command("phone bad"), "0\nok\n");

  ASSERT_TRUE(sim.ok("phone mode absent"));
  EXPECT_TRUE(robot.waitFor("--- No Android conection. Reconnecting...\r", 8000)) << robot.console();
  EXPECT_TRUE(robot.waitFor(kNoPhone, 3000));
  robot.signal(SIGINT);
  qxtest::sleepMs(300);
  robot.signal(SIGINT);
  EXPECT_EQ(robot.waitExit(5000), 0);
  EXPECT_NE(robot.console().find("Close Android thread \r"), std::string::npos);
}

// The phone's drive button reaches the motors board through the stand-in library, and
// the phone's going away stops the robot there.
TEST_F(RobotAndroidCamera, DriveButtonAtTheBoardUntilThePhoneIsGone) {
  ASSERT_TRUE(sim.ok("port add 5 usb-Quorvantix_LinkPort-W5N_1-if00"));
  ASSERT_TRUE(sim.ok("phone mode accessory"));
  ASSERT_TRUE(sim.ok("phone reply 0x0f 8"));
  startRobot({{"LD_LIBRARY_PATH", std::string(QX_BUILD_DIR) + "/quovapi"}});
  // Waits for a motion record with this payload after the first `after` records.
  auto motion = [&](const char* hex, size_t after) {
    for (int waited = 0; waited < 8000; waited += 50) {
      std::vector<std::string> c = lines(sim.command("motors 5 captures qx_set_robot_motors_control"));
      for (size_t i = after; i < c.size(); i++)
        if (c[i].size() >= 6 && c[i].compare(c[i].size() - 6, 6, hex) == 0) return i + 1;
      qxtest::sleepMs(50);
    }
    return size_t{0};
  };
  size_t drive = motion("010332", 0);
  ASSERT_GT(drive, 0u) << sim.command("motors 5 captures qx_set_robot_motors_control") << robot.console();
  ASSERT_TRUE(sim.ok("phone mode absent"));
  EXPECT_TRUE(robot.waitFor("--- No Android conection. Reconnecting...\r", 8000)) << robot.console();
  EXPECT_GT(motion("000032", drive), 0u) << sim.command("motors 5 captures qx_set_robot_motors_control");
  robot.signal(SIGINT);
  qxtest::sleepMs(300);
  robot.signal(SIGINT);
  EXPECT_EQ(robot.waitExit(5000), 0);
}

// In EKF mode 2 the board gets the camera's records (source byte 2), at most one per
// 0.1 s, and none of the beacons'.
TEST_F(RobotAndroidCamera, CameraRecordsReachTheBoardInEkfMode2) {
  ASSERT_TRUE(sim.ok("port add 5 usb-Quorvantix_LinkPort-W5N_1-if00"));
  ASSERT_TRUE(sim.ok("camera add t265"));
  ASSERT_TRUE(sim.ok("camera pose 0.1 0.2 -1.5 0 0 0 1 3 2"));
  ASSERT_TRUE(sim.ok("camera hold on"));
  writeSettings(dir.file("robot_settings"), 0x08);
  startRobot({{"LD_LIBRARY_PATH", std::string(QX_BUILD_DIR) + "/quovapi"}});
  ASSERT_TRUE(robot.waitFor("EKF mode: 2 \r\n", 6000)) << robot.console();
  std::vector<std::string> records;
  for (int waited = 0; waited < 8000 && records.size() < 6; waited += 100) {
    qxtest::sleepMs(100);
    records = lines(sim.command("motors 5 captures qx_set_robot_position"));
  }
  ASSERT_GE(records.size(), 6u) << robot.console();
  double first = -1, last = -1;
  for (const std::string& r : records) {
    std::istringstream in(r);
    double t = 0;
    std::string name, hex;
    in >> t >> name >> hex;
    ASSERT_EQ(hex.size(), 2u * 33u) << r;
    EXPECT_EQ(hex.substr(2, 24), "dc0500009cffffffc8000000") << r;  // 1500, -100, 200 mm
    EXPECT_EQ(hex.substr(2 + 2 * 15, 2), "02") << r;                  // the camera's source
    if (first < 0) first = t;
    last = t;
  }
  // Taken at most every 0.1 s; the serial line adds its own jitter to each arrival.
  EXPECT_GE((last - first) / static_cast<double>(records.size() - 1), 0.09);
  EXPECT_EQ(robot.console().find("*"), std::string::npos);  // no ultrasound record
  robot.signal(SIGINT);
  qxtest::sleepMs(300);
  robot.signal(SIGINT);
  EXPECT_EQ(robot.waitExit(5000), 0);
}

}  // namespace
