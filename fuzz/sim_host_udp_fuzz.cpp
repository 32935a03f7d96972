// The simulated host's UDP decoders against any bytes: a reply is taken only at its
// exact length with its fixed bytes, its fields are the datagram's and its answer is
// the rest; a refused reply or stream datagram leaves the record as it was; what is
// taken builds back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sim/host/host_udp.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void checkReply(const qxsim::Bytes& d) {
  qxsim::HostAnswer a;
  a.udpIndex = 0xA5A5A5A5u;
  a.udpSender = 0x5A;
  if (!qxsim::parseUdpReply(d, &a)) {
    require(a.udpIndex == 0xA5A5A5A5u && a.udpSender == 0x5A && a.bytes.empty());
    return;
  }
  require(d.size() >= 10 && d.size() == 10u + d[2] && d[0] == 0xFF && d[1] == 0x3C && d[3] == 0 && d[9] == 0);
  require(a.road == qxsim::HOST_ROAD_UDP && a.udpSender == d[8] && a.bytes.size() == d[2]);
  require(a.udpIndex == (d[4] | d[5] << 8 | d[6] << 16 | static_cast<uint32_t>(d[7]) << 24));
  for (size_t i = 0; i < a.bytes.size(); i++) require(a.bytes[i] == d[10 + i]);
  require(a.crcOk == qxsim::hostCrcOk(a.bytes));
}

void checkStream(const qxsim::Bytes& d) {
  qxsim::UdpStreamDatagram s;
  s.first = 0x5A;
  if (!qxsim::parseUdpStreamDatagram(d, &s)) {
    require(s.first == 0x5A && s.payload.empty());
    return;
  }
  qxsim::Bytes back = {s.first, s.packetType, static_cast<uint8_t>(s.code), static_cast<uint8_t>(s.code >> 8),
                       static_cast<uint8_t>(s.payload.size())};
  back.insert(back.end(), s.payload.begin(), s.payload.end());
  require(back == d);
  require(!qxsim::describeUdpStreamDatagram(s).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qxsim::Bytes d(data, data + size);
  checkReply(d);
  checkStream(d);
  if (size <= 255) {
    // A request the host builds carries the frame after its header, size first.
    const qxsim::Bytes rq = qxsim::udpRequestDatagram(0x01020304, d);
    require(rq.size() == size + 10 && rq[2] == (size & 0xFF) && rq[3] == (size >> 8));
  }
  return 0;
}
