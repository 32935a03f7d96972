#include "protocols/udp_api_codec.h"

#include <cstring>

#include "utils/le_bytes.h"

bool udpApiDecodeRequest(const uint8_t* datagram, size_t received, UdpApiRequest* out) {
  if (datagram == nullptr || received < UDP_API_HEADER_SIZE) return false;
  if (datagram[0] != UDP_API_START || datagram[1] != UDP_API_REQUEST_TYPE) return false;
  const uint16_t s = le_get16(datagram + 2);
  // A request whose frame was not received whole is never served: its missing bytes
  // would be whatever the receive buffer held before.
  if (s > UDP_API_MAX_REQUEST || UDP_API_HEADER_SIZE + static_cast<size_t>(s) > received) return false;
  out->index = le_get32(datagram + 4);
  out->size = s;
  out->frame = datagram + UDP_API_HEADER_SIZE;
  return true;
}

size_t udpApiBuildReply(uint32_t index, uint8_t sender, const uint8_t* answer, uint8_t m, uint8_t* out, size_t cap) {
  const size_t total = UDP_API_HEADER_SIZE + static_cast<size_t>(m);
  if (out == nullptr || total > cap || (m > 0 && answer == nullptr)) return 0;
  out[0] = UDP_API_START;
  out[1] = UDP_API_REPLY_TYPE;
  out[2] = m;
  out[3] = 0;
  le_put32(out + 4, index);
  out[8] = sender;
  out[9] = 0;
  if (m > 0) std::memcpy(out + UDP_API_HEADER_SIZE, answer, m);
  return total;
}

void streamUdpPutHeader(uint8_t* out, uint8_t address, uint8_t packetType, uint16_t dataCode, uint8_t n) {
  out[0] = address;
  out[1] = packetType;
  le_put16(out + 2, dataCode);
  out[4] = n;
}

size_t streamUdpBuildDatagram(uint8_t address, uint8_t packetType, uint16_t dataCode, const uint8_t* payload,
                              uint8_t n, uint8_t* out, size_t cap) {
  const size_t total = STREAM_UDP_HEADER_SIZE + static_cast<size_t>(n);
  if (out == nullptr || total > cap || (n > 0 && payload == nullptr)) return 0;
  streamUdpPutHeader(out, address, packetType, dataCode, n);
  if (n > 0) std::memcpy(out + STREAM_UDP_HEADER_SIZE, payload, n);
  return total;
}

bool streamUdpDecodeDatagram(const uint8_t* datagram, size_t received, StreamUdpDatagram* out) {
  if (datagram == nullptr || received < STREAM_UDP_HEADER_SIZE) return false;
  if (received != STREAM_UDP_HEADER_SIZE + static_cast<size_t>(datagram[4])) return false;
  out->address = datagram[0];
  out->packetType = datagram[1];
  out->dataCode = le_get16(datagram + 2);
  out->size = datagram[4];
  out->payload = datagram + STREAM_UDP_HEADER_SIZE;
  return true;
}
