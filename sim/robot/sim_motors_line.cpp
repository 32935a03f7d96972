/*
 * Serves a simulated motors board from its own thread: bytes the robot writes to the
 * pseudo-terminal go to the board, and its answer is written back.
 */
#include "sim/robot/sim_motors_line.h"

#include <poll.h>

namespace qxsim {

bool SimMotorsLine::start(const std::string& linkPath) {
  stop();
  if (!pty_.open(linkPath)) return false;
  stop_.store(false);
  thread_ = std::thread([this] { serve(); });
  return true;
}

void SimMotorsLine::stop() {
  stop_.store(true);
  // The thread polls the terminal, so it must end before the terminal closes.
  if (thread_.joinable()) thread_.join();
  pty_.close();
}

void SimMotorsLine::serve() {
  while (!stop_.load()) {
    pollfd p{pty_.masterFd(), POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    std::vector<uint8_t> request = pty_.readNew();
    if (request.empty()) continue;
    std::vector<uint8_t> answer = board_.receive(request.data(), request.size());
    if (!answer.empty()) pty_.write(answer);
  }
}

}  // namespace qxsim
