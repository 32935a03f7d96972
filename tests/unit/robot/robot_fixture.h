// Shared set-up of the robot tests: a scratch working directory with a sandbox root,
// every robot module back to its start values, a fake clock and console capture.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "main/calibration.h"
#include "main/lidars.h"
#include "main/localtime.h"
#include "main/main_beacon.h"
#include "main/odo_fw_update.h"
#include "main/movement.h"
#include "main/motors_data.h"
#include "main/robot_data.h"
#include "main/robot_state.h"
#include "main/serial_ports.h"
#include "main/user_data.h"
#include "platform/seams/qx_platform.h"
#include "sim/robot/sim_pty.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

using Bytes = std::vector<uint8_t>;

inline Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// True when this machine gives pseudo-terminals (the simulated serial lines).
inline bool ptysWork() {
  static const bool works = [] {
    TempDir d;
    qxsim::SimPty probe;
    return probe.open(d.file("probe"));
  }();
  return works;
}

// True when a terminal keeps the given line speed (an emulated one may not carry the
// speeds above 460800 baud to the terminal and read them back as 0).
inline bool ptyKeepsSpeed(speed_t speed) {
  TempDir d;
  qxsim::SimPty probe;
  if (!probe.open(d.file("probe"))) return false;
  int fd = ::open(probe.device().c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  termios tio{};
  bool kept = tcgetattr(fd, &tio) == 0 && cfsetspeed(&tio, speed) == 0 && tcsetattr(fd, TCSANOW, &tio) == 0 &&
              tcgetattr(fd, &tio) == 0 && cfgetispeed(&tio) == speed;
  ::close(fd);
  return kept;
}

#define QX_SKIP_WITHOUT_PTYS()                                                 \
  do {                                                                         \
    if (!ptysWork()) GTEST_SKIP() << "no pseudo-terminals on this machine";    \
  } while (0)

class RobotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.enter();
    root = dir.file("root");
    mkdir(root.c_str(), 0755);
    platform_set_root(root);
    localtime_init();
    qxrobot::motors_board_init();
    qxrobot::robot_data_init();
    qxrobot::userDataInit();
    qxrobot::serial_ports_init();
    for (qxrobot::LidarData& l : qxrobot::lidars_data) l = {};
    qxrobot::robot_state_init();
    qxrobot::MovementCore::init();
    qxrobot::calibration_init();
    qxrobot::odoFwUpdateInit();
    qxrobot::nimbet_main.store(nullptr);
    qxrobot::realsenseNeeded.store(true);
  }
  void TearDown() override {
    if (capturing) console();
    qxrobot::nimbet_main.store(nullptr);
    qxrobot::realsenseItem = nullptr;
    platform_reset();
  }

  void capture() {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    capturing = true;
  }
  std::string console() {
    std::fflush(stdout);
    capturing = false;
    return testing::internal::GetCapturedStdout();
  }

  FakeClock clock{1000.0};
  TempDir dir;
  std::string root;
  bool capturing = false;
};
