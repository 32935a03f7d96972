// Serves the robot's simulated serial peers to a robot program in another process:
// the lines are pseudo-terminals in the sandbox, the text commands of
// sim_robot_boards.h come in on a control socket, the phone is on the simulated USB
// bus "<root>/usb.sock" (qx_usb_wire.h) and the camera on "<root>/camera.sock"
// (qx_realsense_wire.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/seams/qx_usb_wire.h"
#include "sim/robot/sim_robot_boards.h"

namespace qxsim {

class SimRobotServer {
 public:
  SimRobotServer() = default;
  ~SimRobotServer();
  SimRobotServer(const SimRobotServer&) = delete;
  SimRobotServer& operator=(const SimRobotServer&) = delete;

  bool start(const std::string& root, const std::string& controlSocket);
  // Serves what arrives within timeoutMs and collects what the robot wrote.
  void serveOnce(int timeoutMs);
  bool quitRequested() const { return quit_; }
  SimRobotBoards& boards() { return boards_; }

 private:
  void accept();
  void serveClient(size_t i);
  struct Client {
    int fd;
    std::string pending;
  };
  // A socket of the robot's own calls: one request line, one answer line.
  struct LineService {
    int listen = -1;
    std::string path;
    std::vector<Client> clients;
    std::function<std::string(const std::string&)> answer;
  };
  void serveLines(LineService& s, size_t i);
  static bool listenOn(const std::string& path, int& fd);

  SimRobotBoards boards_;
  int listen_ = -1;
  std::string path_;
  std::vector<Client> clients_;
  bool quit_ = false;
  SimPhoneUsb phoneUsb_{boards_.phone()};
  UsbWireServer usbServer_{phoneUsb_};
  LineService services_[2];
};

}  // namespace qxsim
