// The UDP datagram codec against any bytes: a request is served only with all of its
// frame inside the bytes received and a size of at most 255, a refused datagram leaves
// the request record as it was; a reply built from the served frame stays within the
// room it was given and carries the frame after its header; a stream copy is decoded
// only at its exact length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "protocols/udp_api_codec.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void checkRequest(const uint8_t* data, size_t size, UdpApiRequest* served) {
  UdpApiRequest rq;
  rq.index = 0xA5A5A5A5u;
  rq.size = 0xBEEF;
  if (!udpApiDecodeRequest(data, size, &rq)) {
    require(rq.index == 0xA5A5A5A5u && rq.size == 0xBEEF && rq.frame == nullptr);
    return;
  }
  require(size >= UDP_API_HEADER_SIZE && data[0] == UDP_API_START && data[1] == UDP_API_REQUEST_TYPE);
  require(rq.size <= UDP_API_MAX_REQUEST && UDP_API_HEADER_SIZE + static_cast<size_t>(rq.size) <= size);
  require(rq.size == (data[2] | (data[3] << 8)));
  require(rq.frame == data + UDP_API_HEADER_SIZE);
  require(rq.index == (static_cast<uint32_t>(data[4]) | (static_cast<uint32_t>(data[5]) << 8) |
                       (static_cast<uint32_t>(data[6]) << 16) | (static_cast<uint32_t>(data[7]) << 24)));
  *served = rq;
}

// The reply of the served frame (at most 255 bytes of it) into exactly `cap` bytes.
void checkReply(const UdpApiRequest& rq, uint8_t sender, size_t cap) {
  const uint8_t m = static_cast<uint8_t>(rq.size > 255 ? 255 : rq.size);
  std::vector<uint8_t> out(cap, 0xEE);
  const size_t n = udpApiBuildReply(rq.index, sender, rq.frame, m, out.data(), cap);
  if (UDP_API_HEADER_SIZE + static_cast<size_t>(m) > cap) {
    require(n == 0);
    for (uint8_t b : out) require(b == 0xEE);
    return;
  }
  require(n == UDP_API_HEADER_SIZE + static_cast<size_t>(m));
  require(out[0] == UDP_API_START && out[1] == UDP_API_REPLY_TYPE && out[2] == m && out[3] == 0);
  require(out[8] == sender && out[9] == 0);
  require(m == 0 || std::memcmp(out.data() + UDP_API_HEADER_SIZE, rq.frame, m) == 0);
}

void checkStreamCopy(const uint8_t* data, size_t size) {
  StreamUdpDatagram d;
  d.address = 0x5A;
  if (!streamUdpDecodeDatagram(data, size, &d)) {
    require(d.address == 0x5A && d.payload == nullptr);
    return;
  }
  require(size == STREAM_UDP_HEADER_SIZE + static_cast<size_t>(d.size));
  std::vector<uint8_t> again(size);
  require(streamUdpBuildDatagram(d.address, d.packetType, d.dataCode, d.payload, d.size, again.data(), size) == size);
  require(std::memcmp(again.data(), data, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The transport hands over its own copy of what it read.
  std::vector<uint8_t> datagram(data, data + size);
  UdpApiRequest served;
  checkRequest(datagram.data(), datagram.size(), &served);
  if (served.frame != nullptr) {
    const uint8_t sender = size > 8 ? data[8] : 0;
    checkReply(served, sender, size > 9 ? static_cast<size_t>(data[9]) + 10 : UDP_API_REPLY_MAX);
  }
  checkStreamCopy(datagram.data(), datagram.size());
  return 0;
}
