// The robot's serial peers in one sandbox: the buttons board on <root>/dev/ttyS0 and
// USB serial ports <root>/dev/ttyACM<i> with their <root>/dev/serial/by-id links.
// Driven by text commands, one per line; each answer ends with "ok" or "error <why>":
//
//   status                               every line: name, device, bytes received
//   buttons <mask>                       the board sends one frame (decimal or 0x hex)
//   buttons fault none|differ|badcrc|second|silence
//   port add <i> <by-id name>            a USB port ttyACM<i> (0..9) with its by-id link
//   port remove <i>
//   raw ttyS0|acm<i> <hex>               bytes to the robot as given
//   received ttyS0|acm<i>                hex of what the robot wrote
//   motors <i> <verb> ...                the motors board behind acm<i> (sim_motors_board.h)
//   beacon <i> <verb> ...                the beacon behind acm<i> (sim_beacon.h)
//   beacon <i> hangup                    the line hangs up (port add brings it back)
//   beacon <i> relay <udp port>|off      the modem UART bytes that arrive on this loopback
//                                        port (qx_mbsim's uartudp) go to the robot, frame by frame
//   phone <verb> ...                     the phone on the USB port (sim_phone.h)
//   camera <verb> ...                    the tracking camera (sim_camera.h)
//
// A port whose by-id name holds "LinkPort-W5N" gets a simulated motors board, which
// answers the stand-in positioning API library on that line; one whose name holds
// "Nimbet" gets a simulated beacon.
//   quit
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "sim/robot/sim_beacon.h"
#include "sim/robot/sim_buttons_board.h"
#include "sim/robot/sim_motors_board.h"
#include "sim/robot/sim_camera.h"
#include "sim/robot/sim_phone.h"
#include "sim/robot/sim_pty.h"
#include "sim/stream/stream_decoder.h"

namespace qxsim {

class SimRobotBoards {
 public:
  static constexpr int ACM_PORTS = 10;

  SimRobotBoards() = default;
  ~SimRobotBoards();  // removes every link it made
  SimRobotBoards(const SimRobotBoards&) = delete;
  SimRobotBoards& operator=(const SimRobotBoards&) = delete;

  // Creates <root>/dev and <root>/dev/serial/by-id and the buttons line.
  bool start(const std::string& root);
  std::string execute(const std::string& line, bool* quit);
  // Collects what the robot wrote on every line; motors boards answer on theirs.
  void drainAll();
  // The descriptors to wait on for motors-board requests.
  std::vector<int> motorsFds() const;
  // The descriptors to wait on for beacon-line bytes and relayed frames.
  std::vector<int> beaconFds() const;
  // Milliseconds until a beacon's next stream frame is due; `most` when none is sooner.
  int msUntilDue(int most) const;
  SimBeacon* beacon(int i) {
    return (i >= 0 && i < ACM_PORTS) ? beacons_[static_cast<size_t>(i)].get() : nullptr;
  }
  // Seconds on the simulator's own steady clock (beacon captures and streams).
  static double now();
  SimMotorsBoard* motors(int i) {
    return (i >= 0 && i < ACM_PORTS) ? motors_[static_cast<size_t>(i)].get() : nullptr;
  }

  SimButtonsBoard& buttons() { return buttons_; }
  SimPhone& phone() { return phone_; }
  SimCamera& camera() { return camera_; }
  SimPty& buttonsLine() { return buttonsPty_; }
  SimPty* acm(int i) { return (i >= 0 && i < ACM_PORTS) ? acm_[static_cast<size_t>(i)].get() : nullptr; }
  bool addPort(int i, const std::string& byIdName);
  bool removePort(int i);

 private:
  SimPty* lineByName(const std::string& name);
  std::string status();
  std::string buttonsCommand(const std::string& args);
  std::string portCommand(const std::string& args);
  std::string motorsCommand(const std::string& args);
  std::string beaconCommand(const std::string& args);
  std::string relayCommand(int i, const std::string& port);
  void serveBeacon(size_t i, double now);
  void closeRelay(size_t i);

  std::string root_;
  SimButtonsBoard buttons_;
  SimPty buttonsPty_;
  std::array<std::unique_ptr<SimPty>, ACM_PORTS> acm_;
  std::array<std::string, ACM_PORTS> byId_;
  std::array<std::unique_ptr<SimMotorsBoard>, ACM_PORTS> motors_;
  std::array<std::unique_ptr<SimBeacon>, ACM_PORTS> beacons_;
  std::array<int, ACM_PORTS> relay_ = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::array<StreamSplitter, ACM_PORTS> relaySplit_;
  SimPhone phone_;
  SimCamera camera_;
};

}  // namespace qxsim
