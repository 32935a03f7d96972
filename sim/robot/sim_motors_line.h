// A simulated motors board served on its own pseudo-terminal by a thread, for tests
// that load the stand-in library into their own process.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "sim/robot/sim_motors_board.h"
#include "sim/robot/sim_pty.h"

namespace qxsim {

class SimMotorsLine {
 public:
  SimMotorsLine() = default;
  ~SimMotorsLine() { stop(); }
  SimMotorsLine(const SimMotorsLine&) = delete;
  SimMotorsLine& operator=(const SimMotorsLine&) = delete;

  // Opens the line (linkPath names its device) and starts answering on it.
  bool start(const std::string& linkPath);
  void stop();
  SimMotorsBoard& board() { return board_; }

 private:
  void serve();

  SimPty pty_;
  SimMotorsBoard board_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace qxsim
