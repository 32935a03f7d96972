// The simulated board forwards the UART bytes to a loopback UDP port named on its
// control interface: each sentence arrives as one datagram, byte for byte.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/mboard/sim_control.h"
#include "unit/stream/nmea_fixture.h"

namespace {

// A UDP socket bound to a free loopback port.
class UdpListener {
 public:
  UdpListener() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~UdpListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  UdpListener(const UdpListener&) = delete;
  UdpListener& operator=(const UdpListener&) = delete;

  uint16_t port() const { return port_; }
  // The datagrams waiting now (loopback delivery is immediate; the poll only guards).
  std::vector<std::string> received() {
    std::vector<std::string> out;
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, out.empty() ? 200 : 0) == 1) {
      char buf[512];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0) break;
      out.emplace_back(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace

TEST_F(NmeaTest, TheBoardForwardsEachUartPayloadAsOneDatagram) {
  UdpListener udp;
  ASSERT_NE(udp.port(), 0);
  bool quit = false;
  EXPECT_EQ(qxsim::simControlExecute(sim, "uartudp " + std::to_string(udp.port()), &quit), "ok\n");
  saveable_data_cflash.mode_saveable.nmeaFramesMask = NMEA_MASK_RMC | NMEA_MASK_VTG;
  atWorkTime(1020);
  serialSendFrameAfterMapUpdate();
  atWorkTime(1030);
  stream_serial_service();
  const std::vector<std::string> sent = sentencesSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(udp.received(), sent);

  EXPECT_EQ(qxsim::simControlExecute(sim, "uartudp 0", &quit), "ok\n");
  atWorkTime(1100);
  serialSendFrameAfterMapUpdate();
  EXPECT_EQ(sentencesSent().size(), 1u);
  EXPECT_TRUE(udp.received().empty()) << "forwarding stopped";
}

TEST_F(NmeaTest, ABadForwardingPortIsRefused) {
  bool quit = false;
  for (const char* line : {"uartudp", "uartudp x", "uartudp 65536", "uartudp -1", "uartudp 1.5", "uartudp 5 6"}) {
    EXPECT_EQ(qxsim::simControlExecute(sim, line, &quit), "error bad port\n") << line;
  }
}
