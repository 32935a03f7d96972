/*
 * Turns host requests into UDP datagrams and received datagrams back into answers. The builders
 * and parsers work on plain byte vectors while UdpEndpoint owns the socket. UdpHostTransport joins
 * the two: send wraps a request and take drains the socket through parseUdpReply. It does not pair
 * replies with requests; a caller can compare a reply's udpIndex with lastIndex.
 */
#include "sim/host/host_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "sim/mboard/sim_motherboard.h"

namespace qxsim {

namespace {

constexpr size_t kReplyHeader = 10;
constexpr size_t kStreamHeader = 5;

// inet_pton accepts only dotted IPv4 text, so a host name makes this false.
bool socketAddress(const std::string& address, uint16_t port, sockaddr_in* a) {
  *a = sockaddr_in{};
  a->sin_family = AF_INET;
  a->sin_port = htons(port);
  return ::inet_pton(AF_INET, address.c_str(), &a->sin_addr) == 1;
}

uint32_t le32(const Bytes& b, size_t at) {
  // The top byte is cast before the shift because 0x80 or more shifted by 24 does not fit in an
  // int. Bytes 01 02 00 00 give 513.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace

Bytes udpRequestDatagram(uint32_t index, const Bytes& request) {
  Bytes d(kReplyHeader + request.size(), 0);
  d[0] = 0xFF;
  d[1] = 0x3B;
  d[2] = static_cast<uint8_t>(request.size());
  d[3] = static_cast<uint8_t>(request.size() >> 8);
  for (int i = 0; i < 4; i++) d[4 + i] = static_cast<uint8_t>(index >> (8 * i));
  for (size_t i = 0; i < request.size(); i++) d[kReplyHeader + i] = request[i];
  return d;
}

bool parseUdpReply(const Bytes& d, HostAnswer* out) {
  if (d.size() < kReplyHeader || d[0] != 0xFF || d[1] != 0x3C || d[3] != 0 || d[9] != 0) return false;
  // The length byte must account for the whole datagram: d[2] = 4 needs exactly 14 bytes, so
  // shortened and padded replies are both refused.
  if (d.size() != kReplyHeader + d[2]) return false;
  HostAnswer a;
  a.road = HOST_ROAD_UDP;
  a.udpIndex = le32(d, 4);
  a.udpSender = d[8];
  a.relayed = d[8] != HOST_ADDRESS_MODEM;
  a.bytes.assign(d.begin() + kReplyHeader, d.end());
  a.crcOk = hostCrcOk(a.bytes);
  *out = a;
  return true;
}

bool parseUdpStreamDatagram(const Bytes& d, UdpStreamDatagram* out) {
  // The minimum size is tested first so that d[4] exists. With d[4] = 3 only a datagram of 8 bytes
  // passes.
  if (d.size() < kStreamHeader || d.size() != kStreamHeader + d[4]) return false;
  out->first = d[0];
  out->packetType = d[1];
  out->code = static_cast<uint16_t>(d[2] | d[3] << 8);
  out->payload.assign(d.begin() + kStreamHeader, d.end());
  return true;
}

std::string describeUdpStreamDatagram(const UdpStreamDatagram& d) {
  char head[64];
  std::snprintf(head, sizeof head, "udp from %u type 0x%02X code 0x%04X n %zu:", d.first, d.packetType, d.code,
                d.payload.size());
  return head + (d.payload.empty() ? std::string() : " " + toHex(d.payload));
}

UdpEndpoint::UdpEndpoint(const std::string& address, uint16_t port) {
  sockaddr_in a;
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // On failure port_ stays 0, which is what ok() tests; the destructor still closes a descriptor
  // that was opened.
  if (fd_ < 0 || !socketAddress(address, port, &a) || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    return;
  socklen_t len = sizeof a;
  // With port 0 the system picks the port, so the real one has to be read back.
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) port_ = ntohs(a.sin_port);
}

UdpEndpoint::~UdpEndpoint() {
  if (fd_ >= 0) ::close(fd_);
}

bool UdpEndpoint::sendTo(const std::string& address, uint16_t port, const Bytes& bytes) const {
  sockaddr_in a;
  if (!ok() || !socketAddress(address, port, &a)) return false;
  return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
         static_cast<ssize_t>(bytes.size());
}

bool UdpEndpoint::receive(Bytes* out, int timeoutMs, uint16_t* fromPort) const {
  if (!ok()) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  uint8_t buf[65536];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  // poll can report a datagram that the system then discards; MSG_DONTWAIT keeps that case from
  // blocking. An empty datagram gives n = 0 and counts as received.
  const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return false;
  out->assign(buf, buf + n);
  if (fromPort) *fromPort = ntohs(from.sin_port);
  return true;
}

UdpHostTransport::UdpHostTransport(const std::string& modemAddress, uint16_t apiPort, const std::string& fromAddress)
    : socket_(fromAddress), modem_(modemAddress), apiPort_(apiPort) {}

bool UdpHostTransport::send(uint8_t road, const Bytes& /*extra*/, const Bytes& request) {
  if (road != HOST_ROAD_UDP || request.empty()) return false;
  // The index is used up even when sending fails, so a retry carries a new one.
  lastIndex_ = nextIndex_++;
  return socket_.sendTo(modem_, apiPort_, udpRequestDatagram(lastIndex_, request));
}

std::vector<HostAnswer> UdpHostTransport::take() {
  std::vector<HostAnswer> out;
  Bytes d;
  uint16_t from = 0;
  while (socket_.receive(&d, 0, &from)) {
    HostAnswer a;
    if (!parseUdpReply(d, &a)) continue;
    a.seq = seq_++;
    a.udpSourcePort = from;
    out.push_back(a);
  }
  return out;
}

}  // namespace qxsim
