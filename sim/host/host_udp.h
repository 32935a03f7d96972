// The simulated host over the LAN: host requests as UDP API datagrams with an index of
// the host's choosing, from a chosen local address, and the reply datagrams decoded;
// and a listener for the modem's stream datagrams. Written from the datagram layouts,
// apart from the modem's own code. Loopback only in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/host_transport.h"

namespace qxsim {

// [FF][3B][s, 16 bits][index, 32 bits][0][0][s request bytes].
Bytes udpRequestDatagram(uint32_t index, const Bytes& request);
// A reply datagram [FF][3C][m][0][index][sender][0][m answer bytes] into out (road
// UDP); false when the bytes are not exactly one.
bool parseUdpReply(const Bytes& datagram, HostAnswer* out);

// One stream datagram: [byte 0][packet type][data code, 16 bits][n][n payload bytes].
struct UdpStreamDatagram {
  uint8_t first = 0;
  uint8_t packetType = 0;
  uint16_t code = 0;
  Bytes payload;
};
// False when the bytes are not exactly one stream datagram.
bool parseUdpStreamDatagram(const Bytes& datagram, UdpStreamDatagram* out);
// One text line for a stream datagram.
std::string describeUdpStreamDatagram(const UdpStreamDatagram& d);

// A datagram socket bound to a loopback (or any) address.
class UdpEndpoint {
 public:
  // Binds address:port (port 0: a free one); ok() false when that failed.
  explicit UdpEndpoint(const std::string& address = "127.0.0.1", uint16_t port = 0);
  ~UdpEndpoint();
  UdpEndpoint(const UdpEndpoint&) = delete;
  UdpEndpoint& operator=(const UdpEndpoint&) = delete;

  bool ok() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  bool sendTo(const std::string& address, uint16_t port, const Bytes& bytes) const;
  // The next datagram within timeoutMs (0: only one already there).
  bool receive(Bytes* out, int timeoutMs, uint16_t* fromPort = nullptr) const;

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Requests to the modem's UDP API at modem:port, from the endpoint's address.
class UdpHostTransport : public HostTransport {
 public:
  UdpHostTransport(const std::string& modemAddress, uint16_t apiPort, const std::string& fromAddress = "127.0.0.1");
  bool ok() const { return socket_.ok(); }
  uint16_t localPort() const { return socket_.port(); }
  // The index the next request carries (then counts up from it).
  void setNextIndex(uint32_t index) { nextIndex_ = index; }
  uint32_t lastIndex() const { return lastIndex_; }

  bool send(uint8_t road, const Bytes& extra, const Bytes& request) override;
  std::vector<HostAnswer> take() override;

 private:
  UdpEndpoint socket_;
  std::string modem_;
  uint16_t apiPort_;
  uint32_t nextIndex_ = 1;
  uint32_t lastIndex_ = 0;
  uint32_t seq_ = 0;
};

}  // namespace qxsim
