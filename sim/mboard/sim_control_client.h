// Client side of the simulator's text control socket, for tests and benchmarks.
#pragma once

#include <string>

namespace qxsim {

class SimControlClient {
 public:
  SimControlClient() = default;
  ~SimControlClient();
  SimControlClient(const SimControlClient&) = delete;
  SimControlClient& operator=(const SimControlClient&) = delete;

  // Tries for up to timeoutMs (the simulator may still be starting).
  bool connect(const std::string& path, int timeoutMs = 2000);
  // Sends one command line; returns its whole answer, up to and including the final
  // "ok" or "error ..." line ("" when the link broke).
  std::string command(const std::string& line);

 private:
  int fd_ = -1;
  std::string pending_;
};

}  // namespace qxsim
