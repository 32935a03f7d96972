#include "platform/seams/qx_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

sockaddr_in socketAddress(uint32_t address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  a.sin_port = htons(port);
  return a;
}

// True when a datagram is waiting within the time-out (interrupted waits go on).
bool readable(int fd, uint32_t timeoutUs) {
  pollfd p{fd, POLLIN, 0};
  const int ms = static_cast<int>((timeoutUs + 999) / 1000);
  int r;
  do {
    r = ::poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & POLLIN);
}

}  // namespace

int platform_udp_open() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  return fd < 0 ? PLATFORM_UDP_NONE : fd;
}

bool platform_udp_bind(int fd, uint32_t address, uint16_t port) {
  const sockaddr_in a = socketAddress(address, port);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

uint16_t platform_udp_local_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

int platform_udp_receive(int fd, uint8_t* buf, size_t cap, uint32_t timeoutUs, uint32_t* fromAddress,
                         uint16_t* fromPort) {
  if (fd < 0 || !readable(fd, timeoutUs)) return -1;
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t n = ::recvfrom(fd, buf, cap, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return -1;
  if (fromAddress) *fromAddress = from.sin_addr.s_addr;
  if (fromPort) *fromPort = ntohs(from.sin_port);
  return static_cast<int>(n);
}

bool platform_udp_send(int fd, uint32_t address, uint16_t port, const uint8_t* data, size_t size) {
  if (fd < 0) return false;
  const sockaddr_in a = socketAddress(address, port);
  const ssize_t n = ::sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  return n >= 0 && static_cast<size_t>(n) == size;
}

void platform_udp_close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = PLATFORM_UDP_NONE;
}

std::string platform_udp_address_text(uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  if (!::inet_ntop(AF_INET, &a, text, sizeof text)) return "?";
  return text;
}
