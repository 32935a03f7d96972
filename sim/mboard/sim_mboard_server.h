// Serves a simulated motherboard to a program in another process: the program's GPIO
// stand-in connects to the SPI socket and maps the shared pin bank it is handed;
// tests and people drive the board through the text control socket (sim_control.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/mboard/sim_motherboard.h"

namespace qxsim {

class SimMboardServer {
 public:
  SimMboardServer() = default;
  ~SimMboardServer();
  SimMboardServer(const SimMboardServer&) = delete;
  SimMboardServer& operator=(const SimMboardServer&) = delete;

  // Creates the shared pin bank and listens on both sockets (control may be empty).
  bool start(const std::string& spiSocket, const std::string& controlSocket);
  // Serves whatever arrives within timeoutMs.
  void serveOnce(int timeoutMs);
  bool quitRequested() const { return quit_; }
  SimMotherboard& board() { return *board_; }
  // Control lines go to this instead of the board's own interpreter (a simulator that
  // serves several boards behind one control socket).
  using ControlHandler = std::function<std::string(const std::string& line, bool* quit)>;
  void setControlHandler(ControlHandler h) { controlHandler_ = std::move(h); }

 private:
  void acceptSpi();
  void serveSpi();
  void acceptControl();
  // False when the client is gone or was dropped.
  bool readControl(size_t i);
  bool flushControl(size_t i);
  void dropControl(size_t i, const char* why);

  int bankFd_ = -1;
  void* bankMem_ = nullptr;
  std::unique_ptr<SimMotherboard> board_;
  int spiListen_ = -1;
  int spiClient_ = -1;
  int ctlListen_ = -1;
  // A control client: its unfinished input line and the answers not yet taken. Sends
  // never block: a client that stops reading keeps its answers here until the cap.
  struct Ctl {
    int fd;
    std::string pending;
    std::string outbox;
  };
  std::vector<Ctl> ctl_;
  std::vector<uint8_t> buf_;
  std::string spiPath_, ctlPath_;
  bool quit_ = false;
  ControlHandler controlHandler_;
};

}  // namespace qxsim
