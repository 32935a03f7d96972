// Robot tests against the stand-in positioning API library loaded into the test
// process, talking to a simulated motors board served on a pseudo-terminal by a thread.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "main/motors_board.h"
#include "main/quovapi_binding.h"
#include "sim/robot/sim_motors_line.h"
#include "robot_fixture.h"

inline const char* const kQuovapi = QX_QUOVAPI_DIR "/libquovapi.so";
inline const char* const kQuovapiNoMc2 = QX_QUOVAPI_NOMC2_DIR "/libquovapi.so";

// "E8 03 00" as bytes; "15x00" repeats a byte.
inline Bytes hexBytes(const std::string& text) {
  Bytes out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      i++;
      continue;
    }
    size_t x = text.find('x', i);
    size_t space = text.find(' ', i);
    if (x != std::string::npos && (space == std::string::npos || x < space)) {
      int count = std::atoi(text.substr(i, x - i).c_str());
      uint8_t v = static_cast<uint8_t>(std::strtoul(text.substr(x + 1, 2).c_str(), nullptr, 16));
      out.insert(out.end(), static_cast<size_t>(count), v);
      i = x + 3;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    i += 2;
  }
  return out;
}

class MotorsBoardTest : public RobotTest {
 protected:
  void SetUp() override {
    RobotTest::SetUp();
    QX_SKIP_WITHOUT_PTYS();
    prepareLine();
    ASSERT_TRUE(line.start(linePath()));
  }
  void TearDown() override {
    qxrobot::quorvantixAPIFree();
    line.stop();
    RobotTest::TearDown();
  }
  virtual void prepareLine() {}
  virtual std::string linePath() { return dir.file("motors"); }
  // Loads a library and opens the line; captures start empty.
  void openBoard(const char* library = kQuovapi) {
    ASSERT_TRUE(qxrobot::quorvantixAPILoadFrom(library));
    ASSERT_TRUE(qxrobot::qxOpenPortByName(linePath().c_str()));
    board().clearCaptures();
  }
  qxsim::SimMotorsBoard& board() { return line.board(); }
  std::vector<qxsim::MotorsCapture> captures(const char* function) {
    return board().captures(qxsim::SimMotorsBoard::functionIndex(function));
  }
  Bytes lastSent(const char* function) {
    auto c = captures(function);
    return c.empty() ? Bytes{} : c.back().payload;
  }
  void fault(const char* function, qxsim::MotorsFault f) {
    board().setFault(qxsim::SimMotorsBoard::functionIndex(function), f);
  }
  // Names of the calls the board saw, in order.
  std::vector<std::string> callNames() {
    std::vector<std::string> names;
    for (const auto& c : board().captures()) names.push_back(qxsim::SimMotorsBoard::functionName(c.function));
    return names;
  }

  qxsim::SimMotorsLine line;
};

// The board typed as the motors link on ttyACM5 and opened by the motors service.
class MotorsPortTest : public MotorsBoardTest {
 protected:
  static constexpr const char* kLink = "usb-Quorvantix_LinkPort-W5N_1-if00";
  void prepareLine() override {
    for (const char* d : {"/dev", "/dev/serial", "/dev/serial/by-id"}) mkdir((root + d).c_str(), 0755);
    linkBoard();
  }
  std::string linePath() override { return root + "/dev/ttyACM5"; }
  void linkBoard() { ASSERT_EQ(symlink("../../ttyACM5", (root + "/dev/serial/by-id/" + kLink).c_str()), 0); }
  void unlinkBoard() { ASSERT_EQ(unlink((root + "/dev/serial/by-id/" + kLink).c_str()), 0); }
  // The library loaded, the port typed and opened, no transfer pending.
  void openService(const char* library = kQuovapi) {
    ASSERT_TRUE(qxrobot::quorvantixAPILoadFrom(library));
    qxrobot::updateSerialPorts();
    qxrobot::motors_board_check();
    ASSERT_TRUE(qxrobot::motorsPortOpened());
    clearFlags();
    board().clearCaptures();
  }
  void clearFlags() {
    using namespace qxrobot;
    writeRobotSettingsNeeded = readRobotSettingsNeeded = writeMovementFileNeeded = writeRobotCommandNeeded = false;
  }
};
