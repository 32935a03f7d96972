// End-to-end harness of the robot program: the simulated robot peers (qx_robotsim) and
// the real qx_robot binary as child processes in a test's scratch folder, with the
// sandbox root folder/root. The robot flushes its console once a second, so waits for
// console text allow a few seconds. Host only: it forks.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "sim/mboard/sim_control_client.h"
#include "support/orbinode_process.h"

namespace qxtest {

// qx_robotsim serving <folder>/root, controlled on <folder>/robot.ctl.
class RobotsimProcess {
 public:
#ifdef QX_ROBOTSIM_BIN
  bool start(const std::string& folder) {
    root_ = folder + "/root";
    mkdir(root_.c_str(), 0755);
    std::string ctl = folder + "/robot.ctl";
    if (!proc_.start({QX_ROBOTSIM_BIN, root_, ctl}, folder, folder + "/robotsim.log", {})) return false;
    return control_.connect(ctl, 5000);
  }
#endif
  ~RobotsimProcess() {
    if (proc_.running()) {
      control_.command("quit");
      proc_.waitExit(2000);
    }
  }
  std::string command(const std::string& line) { return control_.command(line); }
  bool ok(const std::string& line) { return command(line) == "ok\n"; }
  const std::string& root() const { return root_; }

 private:
  ChildProcess proc_;
  qxsim::SimControlClient control_;
  std::string root_;
};

// The qx_robot binary, always with the libusb shim preloaded: its libusb calls reach
// qx_robotsim's simulated USB bus (no phone unless the test plugs one in), never the
// machine's USB.
class RobotProcess : public ConsoleProgram {
 public:
#if defined(QX_ROBOT_BIN) && defined(QX_USB_SHIM)
  bool start(const std::string& folder, Env env = {}) {
    env.emplace_back("LD_PRELOAD", QX_USB_SHIM);
    return startProgram(QX_ROBOT_BIN, folder, env);
  }
#endif
  // Another program (a wrapper that ends by running qx_robot) in its place.
  bool startAs(const std::string& program, const std::string& folder, Env env = {}) {
    return startProgram(program, folder, env);
  }
  std::string shellLog() const { return readFile(root() + "/shell.log"); }
  // Ends the program as an operator does, two Ctrl+C 0.3 s apart; its exit status.
  int stop() {
    signal(SIGINT);
    sleepMs(300);
    signal(SIGINT);
    return waitExit(5000);
  }
};

#ifdef QX_BUILD_DIR
// The robot with the stand-in library, up with its motors port on ttyACM5 and its
// main beacon of the given address.
inline ::testing::AssertionResult startWithMotorsAndBeacon(RobotProcess& robot, const std::string& folder,
                                                            const std::string& beaconAddress) {
  if (!robot.start(folder, {{"LD_LIBRARY_PATH", std::string(QX_BUILD_DIR) + "/quovapi"}}))
    return ::testing::AssertionFailure() << "qx_robot did not start";
  if (!robot.waitStarted() || !robot.waitFor("Motors port opened: /dev/ttyACM5\r\n", 5000) ||
      !robot.waitFor("Main nimbet: " + beaconAddress + " \r\n", 8000))
    return ::testing::AssertionFailure() << robot.console();
  return ::testing::AssertionSuccess();
}
#endif

}  // namespace qxtest
