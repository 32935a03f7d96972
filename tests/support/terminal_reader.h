// Reads what arrives on a terminal (a pseudo-terminal the simulator links), as a client
// of that serial line would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

namespace qxtest {

class TerminalReader {
 public:
  explicit TerminalReader(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~TerminalReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  TerminalReader(const TerminalReader&) = delete;
  TerminalReader& operator=(const TerminalReader&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // The bytes that come until want have arrived or none came for waitMs.
  std::string read(size_t want, int waitMs = 1000) {
    std::string got;
    pollfd p{fd_, POLLIN, 0};
    while (got.size() < want && ::poll(&p, 1, waitMs) == 1) {
      char buf[256];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  int fd_;
};

}  // namespace qxtest
