#include "sim/stream/uart_forward.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "sim/robot/sim_pty.h"

namespace qxsim {
namespace {

// The socket closes when the sink that holds it is replaced.
struct UdpPeer {
  int fd = -1;
  ~UdpPeer() {
    if (fd >= 0) ::close(fd);
  }
};

std::shared_ptr<UdpPeer> connectLoopback(uint16_t port) {
  auto peer = std::make_shared<UdpPeer>();
  peer->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (peer->fd < 0) return nullptr;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(peer->fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return nullptr;
  return peer;
}

}  // namespace

void stopUartForwarding(SimMotherboard& mb) { mb.setUartSink(nullptr); }

bool forwardUartToUdp(SimMotherboard& mb, uint16_t port) {
  stopUartForwarding(mb);
  if (port == 0) return true;
  std::shared_ptr<UdpPeer> peer = connectLoopback(port);
  if (!peer) return false;
  // Nobody listening yet is no fault of the board: the datagram is simply lost.
  mb.setUartSink([peer](const Bytes& bytes) {
    (void)!::send(peer->fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  });
  return true;
}

bool forwardUartToPty(SimMotherboard& mb, const std::string& linkPath) {
  stopUartForwarding(mb);
  auto pty = std::make_shared<SimPty>();
  if (!pty->open(linkPath)) return false;
  mb.setUartSink([pty](const Bytes& bytes) {
    pty->readNew();  // the board's UART input is not modelled
    (void)pty->write(bytes);
  });
  return true;
}

}  // namespace qxsim
