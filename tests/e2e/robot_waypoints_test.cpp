// The real qx_robot with a simulated beacon (ttyACM2), the simulated motors board
// (ttyACM5) and a flash drive folder: a waypoint program uploaded through the beacon,
// stored and run on the board; the movement settings file read and written line by
// line; the waypoint pages read back; a calibration request reaching the board; the
// board's calibration pages logged on the drive; a firmware image on the drive
// transferred to the board.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include <cstdio>
#include <string>
#include <vector>

#include "support/beacon_run.h"
#include "support/robot_process.h"
#include "support/temp_dir.h"
#include "utils/gen_utils.h"

using qxtest::sleepMs;

namespace {

const char* const kItems[] = {"J 513 010003 6400 38ff 0000 00 00 00", "J 513 020103 0500 0600 0700 00 00 00",
                              "J 513 030203 f6ff 0000 2c01 00 00 00"};
const char* const kItemConfirmation = "004a0102";
const std::string kDefaults = "64023201" "0a149600" "5014041e" "0a024602" "1402460f" "5a000114" "070a3400" "2d0a1404";

void putFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string hex(const std::vector<uint8_t>& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t v : b) {
    s.push_back(digits[v >> 4]);
    s.push_back(digits[v & 15]);
  }
  return s;
}

class RobotDriveRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    const std::string root = sim.root();
    for (const char* d : {"/proc", "/media", "/media/qx_flash"}) mkdir((root + d).c_str(), 0755);
    putFile(root + "/proc/cpuinfo", "processor\t: 0\nSerial\t\t: 00000000a1b2c3d4\n");
    ASSERT_TRUE(sim.ok("port add 5 usb-Quorvantix_LinkPort-W5N_1-if00"));
    ASSERT_TRUE(qxtest::addBeacon(sim, 2, 12));
  }
  void TearDown() override {
    if (!robot.running()) return;
    EXPECT_EQ(robot.stop(), 0) << robot.console();
  }
  std::string drive() { return sim.root() + "/media/qx_flash"; }
  void startRobot() { ASSERT_TRUE(qxtest::startWithMotorsAndBeacon(robot, dir.path(), "12")); }
  std::string captures(const char* function) { return sim.command(std::string("motors 5 captures ") + function); }
  bool captured(const char* function, const std::string& text, int timeoutMs = 4000) {
    return qxtest::waitUntil([&] { return captures(function).find(text) != std::string::npos; }, timeoutMs);
  }
  std::vector<qxtest::CapturedFrame> frames(const std::string& prefix) {
    return qxtest::framesStarting(qxtest::beaconFrames(sim, 2), prefix);
  }
  bool waitForFrames(const std::string& prefix, size_t n = 1, int timeoutMs = 3000) {
    return qxtest::waitUntil([&] { return frames(prefix).size() >= n; }, timeoutMs);
  }
  // Sends a request until its n-th answer starting with prefix comes back: a loaded
  // machine may drop a frame on the line, as a host would see and repeat it.
  bool request(const std::string& text, const std::string& prefix, size_t n = 1) {
    for (int attempt = 0; attempt < 3; attempt++) {
      if (!sim.ok("beacon 2 send " + text)) return false;
      if (waitForFrames(prefix, n, 1500)) return true;
    }
    return false;
  }
  void uploadThreeItems() {
    for (size_t i = 0; i < 3; i++) {
      ASSERT_TRUE(request(kItems[i], kItemConfirmation, i + 1)) << robot.console();
      sleepMs(100);  // each prompt is played before the next
    }
  }

  TempDir dir;
  qxtest::RobotsimProcess sim;
  qxtest::RobotProcess robot;
};

}  // namespace

TEST_F(RobotDriveRun, AnUploadedProgramIsStoredAndRunOnTheBoard) {
  startRobot();
  uploadThreeItems();
  ASSERT_TRUE(robot.waitFor("Saved movement: 3 of 3, type 3   \r\n", 3000)) << robot.console();
  const std::string file = qxtest::readFile(dir.path() + "/movements");
  EXPECT_EQ(hex(std::vector<uint8_t>(file.begin(), file.end())),
            "a381d93401000000" "32e00b5603000000" "01" "6400" "38ff" "0000" "000000000000"
            "02" "0500" "0600" "0700" "000000000000" "03" "f6ff" "0000" "2c01" "000000000000");
  EXPECT_TRUE(qxtest::waitUntil([&] { return robot.shellLog().find("aplay ./sounds/path_loaded.wav") != std::string::npos; }, 2000));
  EXPECT_NE(robot.shellLog().find("aplay ./sounds/loading.wav\n"), std::string::npos) << robot.shellLog();

  // Page 100 is waypoint page 0: the three items and the continuation mark.
  ASSERT_TRUE(request("I 515 64", "0049030220")) << robot.console();
  EXPECT_EQ(frames("0049030220").back().hex.substr(10, 64),
            "640131" "0164" "0038ff000000" "0205000600070000" "03f6ff00002c0100" "7f" "ffffffff");

  sim.command("motors 5 clear");
  ASSERT_TRUE(request("J 513 090000 0000 0000 0000 00 00 00", kItemConfirmation, 4)) << robot.console();
  ASSERT_TRUE(captured("qx_set_robot_command", " qx_set_robot_command ff09000000000000", 6000))
      << captures("qx_set_robot_command") << robot.console();
  const std::string items = captures("qx_set_robot_program_item2");
  for (const char* item : {" qx_set_robot_program_item2 ff0003016400", " qx_set_robot_program_item2 ff0103020500",
                           " qx_set_robot_program_item2 ff020303f6ff"})
    EXPECT_NE(items.find(item), std::string::npos) << item << "\n" << items;
  EXPECT_NE(robot.shellLog().find("aplay ./sounds/starting.wav"), std::string::npos);
}

TEST_F(RobotDriveRun, MovementSettingsAreReadAndWrittenByLine) {
  startRobot();
  ASSERT_TRUE(request("I 516 080000", "0049040228")) << robot.console();
  const std::string reply = frames("0049040228").back().hex;
  ASSERT_EQ(reply.size(), 2u * 47);
  EXPECT_EQ(reply.substr(10, 80), "01002000a5990000" + kDefaults);

  std::vector<uint8_t> data(32);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i + 1);
  const uint16_t crc = calc_crc16(data.data(), 32);
  sim.command("motors 5 clear");
  const std::string confirmation = "004a0402" + hex({static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)});
  ASSERT_TRUE(request("J 516 080000 0100 20 00 0000 0000 " + hex(data), confirmation)) << robot.console();
  const std::string file = qxtest::readFile(dir.path() + "/robot_movement_settings_v3");
  EXPECT_EQ(hex(std::vector<uint8_t>(file.begin(), file.end())), "094ba769" + hex(data));
  EXPECT_TRUE(captured("qx_set_robot_settings", " qx_set_robot_settings ff3220" + hex(data).substr(0, 60)))
      << captures("qx_set_robot_settings");
  EXPECT_TRUE(captured("qx_set_robot_settings", " qx_set_robot_settings ff3320" + hex(data).substr(60, 4)))
      << captures("qx_set_robot_settings");
}

TEST_F(RobotDriveRun, ACalibrationRequestReachesTheBoardAndItsPagesAreLogged) {
  // A type-5 page: rotation left, 1234 ms, 90.5 degrees.
  ASSERT_TRUE(sim.ok("motors 5 page 05 01 00 d2040000 000000000000000000000000 8903"));
  // A type-6 page: 1500 ms, 3, the floats 1.5, -2.25, 0.125 and 10, then 4, 5, 6.
  ASSERT_TRUE(sim.ok("motors 5 page 06 01 dc050000 03 0000c03f 000010c0 0000003e 00002041 04 05 06"));
  startRobot();
  ASSERT_TRUE(qxtest::waitUntil(
      [&] {
        return qxtest::readFile(drive() + "/path_driving.csv") == "1.500, 3, 1.500, -2.250, 0.125, 10.000, 4, 5  \r\n";
      },
      4000))
      << qxtest::readFile(drive() + "/path_driving.csv");
  ASSERT_TRUE(qxtest::waitUntil([&] { return qxtest::readFile(drive() + "/cal_rotate_left.csv") == "1.234,   90.5  \r\n"; },
                                4000))
      << qxtest::readFile(drive() + "/cal_rotate_left.csv");
  ASSERT_TRUE(request("J 515 0a63 185aa53c 0000000000000000000000000000000000000000000000000000", "004a0302"))
      << robot.console();
  ASSERT_TRUE(captured("qx_set_robot_settings", " qx_set_robot_settings ff6320185aa53c0001", 6000))
      << captures("qx_set_robot_settings") << robot.console();
  EXPECT_TRUE(robot.waitFor("Calibration command: 1  \r\n", 3000)) << robot.console();
  EXPECT_NE(robot.shellLog().find("aplay ./sounds/performing_IMU_calibration.wav"), std::string::npos);
}

TEST_F(RobotDriveRun, AFirmwareImageOnThePlainDriveReachesTheBoard) {
  std::string image(100, '\0');
  for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<char>(i * 7 + 3);
  putFile(drive() + "/cubbot_odo_v2.bin", image);
  startRobot();
  EXPECT_NE(robot.console().find("DDDDDDDDDDDDDDDDDDDDDD: 0 \r\n"), std::string::npos);
  ASSERT_TRUE(captured("qx_write_fw_start_update", " qx_write_fw_start_update", 6000)) << robot.console();
  std::string chunks = captures("qx_write_fw_buffer");
  for (const char* offset : {"00000000\n", "20000000\n", "40000000\n", "60000000\n"})
    EXPECT_NE(chunks.find(offset), std::string::npos) << offset << "\n" << chunks;
  EXPECT_TRUE(qxtest::waitUntil([&] { return robot.shellLog().find("aplay ./sounds/odo_upd_success.wav") != std::string::npos; }, 2000));
  EXPECT_NE(robot.shellLog().find("sudo touch /media/qx_flash/odo_updated_by_b2c3d4\n"), std::string::npos)
      << robot.shellLog();
  // A first start records the version and copies nothing.
  EXPECT_EQ(qxtest::readFile(dir.path() + "/self_version"), std::string("\x07\x28\x07\x00", 4));
  EXPECT_EQ(robot.shellLog().find("sudo cp ./qx_robot"), std::string::npos);
}

TEST_F(RobotDriveRun, ANewVersionMarksTheDriveAndLeavesCopies) {
  putFile(dir.path() + "/self_version", std::string("\x07\x27\x07\x00", 4));
  startRobot();
  // The marker, then both copies, one after the other.
  EXPECT_NE(robot.shellLog().find("sudo touch /media/qx_flash/pi_updated_by_b2c3d4\nsudo cp ./qx_robot "
                                  "/media/qx_flash/\nsudo cp /usr/local/lib/libquovapi.so /media/qx_flash/\n"),
            std::string::npos)
      << robot.shellLog();
  EXPECT_EQ(qxtest::readFile(dir.path() + "/self_version"), std::string("\x07\x28\x07\x00", 4));
  // The update prompt is asked for at the drive step; the player's request slot lets the
  // start-up prompt that follows within its 20-ms step replace it, so only the start-up
  // prompt is certain here (the drive step's prompt is checked at the sound seam).
  EXPECT_TRUE(robot.waitFor("Starting execution \r", 6000)) << robot.console();
  EXPECT_TRUE(qxtest::waitUntil(
      [&] { return robot.shellLog().find("aplay ./sounds/Boot_completed.wav\n") != std::string::npos; }, 2000))
      << robot.shellLog();
}

// A private mount namespace with a tmpfs at the drive's folder: the drive counts as
// connected, and with this Pi's marker on it the program and library are copied back.
TEST_F(RobotDriveRun, AConnectedDriveWithThePiMarkerGetsTheCopies) {
  const std::string probe = dir.path() + "/probe";
  mkdir(probe.c_str(), 0755);
  if (std::system(("unshare -rm sh -c 'mount -t tmpfs none " + probe + "' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "no private mount namespace with tmpfs on this machine";
  const std::string wrapper = dir.path() + "/mounted_robot.sh";
  putFile(wrapper,
          "#!/bin/sh\n"
          "exec unshare -rm sh -c 'mount -t tmpfs none \"$QX_ROOT/media/qx_flash\" || exit 99; "
          ": > \"$QX_ROOT/media/qx_flash/pi_updated_by_b2c3d4\"; exec \"$0\"' " QX_ROBOT_BIN "\n");
  ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);
  ASSERT_TRUE(robot.startAs(wrapper, dir.path(), {{"LD_LIBRARY_PATH", std::string(QX_BUILD_DIR) + "/quovapi"}}));
  // The marker's prompt holds the start-up for 4 s.
  ASSERT_TRUE(robot.waitFor("Starting execution \r", 10000)) << robot.console();
  EXPECT_NE(robot.console().find("DDDDDDDDDDDDDDDDDDDDDD: 1 \r\n"), std::string::npos) << robot.console();
  EXPECT_NE(robot.console().find("Cubbot pi firmware was already updated \r"), std::string::npos);
  EXPECT_NE(robot.shellLog().find("sudo cp ./qx_robot /media/qx_flash/\nsudo cp /usr/local/lib/libquovapi.so "
                                  "/media/qx_flash/\n"),
            std::string::npos)
      << robot.shellLog();
  // The marker lies on the tmpfs only: the folder outside the namespace stays empty.
  struct stat st;
  EXPECT_NE(stat((drive() + "/pi_updated_by_b2c3d4").c_str(), &st), 0);
}
