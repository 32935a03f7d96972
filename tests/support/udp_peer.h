// A datagram socket on a loopback address for tests: the host or the stream listener
// the modem talks to. Every wait is bounded; nothing here leaves the machine.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qxtest {

class UdpPeer {
 public:
  // Binds to address:port (port 0: any free one); ok() tells whether it worked.
  explicit UdpPeer(const char* address = "127.0.0.1", uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = at(address, port);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    socklen_t len = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) port_ = ntohs(a.sin_port);
  }
  ~UdpPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  bool ok() const { return port_ != 0; }
  uint16_t port() const { return port_; }

  bool send(const char* address, uint16_t port, const std::vector<uint8_t>& bytes) const {
    const sockaddr_in a = at(address, port);
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(bytes.size());
  }

  // The next datagram within timeoutMs; false when none came.
  bool receive(std::vector<uint8_t>* out, int timeoutMs, uint16_t* fromPort = nullptr) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    uint8_t buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return false;
    out->assign(buf, buf + n);
    if (fromPort) *fromPort = ntohs(from.sin_port);
    return true;
  }

  // Every datagram that arrives within timeoutMs of the previous one.
  std::vector<std::vector<uint8_t>> drain(int timeoutMs) const {
    std::vector<std::vector<uint8_t>> all;
    std::vector<uint8_t> d;
    while (receive(&d, timeoutMs)) all.push_back(d);
    return all;
  }

  static uint32_t address(const char* text) {
    in_addr a{};
    ::inet_pton(AF_INET, text, &a);
    return a.s_addr;
  }

 private:
  static sockaddr_in at(const char* address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    return a;
  }

  int fd_ = -1;
  uint16_t port_ = 0;
};

// A UDP port that was free a moment ago (bound, noted and given back).
inline uint16_t freeUdpPort() {
  UdpPeer probe;
  return probe.port();
}

}  // namespace qxtest
