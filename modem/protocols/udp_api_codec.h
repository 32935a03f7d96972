// Datagram layouts of the UDP API and of the UDP stream copies, as pure functions over
// bytes: no sockets, no state. Every length is checked before a byte is read.
//
// Request (host to modem):  FF 3B [s lo][s hi] [index, 4 bytes LE] [2 unused] [s bytes: host frame]
// Reply (modem to host):    FF 3C [m] 00 [index, 4 bytes LE] [sender] 00 [m bytes: answer frame]
// Stream copy:              [byte 0] [packet type] [data code, 2 bytes LE] [n] [n payload bytes]
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t UDP_API_START = 0xFF;
constexpr uint8_t UDP_API_REQUEST_TYPE = 0x3B;
constexpr uint8_t UDP_API_REPLY_TYPE = 0x3C;
constexpr uint8_t UDP_API_HEADER_SIZE = 10;
// Largest request frame a request may announce.
constexpr uint16_t UDP_API_MAX_REQUEST = 255;
// The API reads at most this many bytes of one datagram.
constexpr uint16_t UDP_API_RECEIVE_MAX = 255;
// Sender byte of a reply carrying the modem's own answer.
constexpr uint8_t UDP_API_SENDER_MODEM = 255;
constexpr size_t UDP_API_REPLY_MAX = UDP_API_HEADER_SIZE + 255;

struct UdpApiRequest {
  uint32_t index = 0;
  uint16_t size = 0;              // s, the bytes of the host frame
  const uint8_t* frame = nullptr;  // inside the datagram given to the decoder
};

// True when the received bytes are a request to serve: at least the header, the start
// and request type bytes, s at most 255 and all s frame bytes received (10 + s <=
// received). Anything else is to be ignored; out is then left unchanged.
bool udpApiDecodeRequest(const uint8_t* datagram, size_t received, UdpApiRequest* out);

// Writes the reply datagram for an answer of m bytes at out; returns its size (10 + m),
// or 0 with nothing written when it does not fit cap.
size_t udpApiBuildReply(uint32_t index, uint8_t sender, const uint8_t* answer, uint8_t m, uint8_t* out, size_t cap);

constexpr uint8_t STREAM_UDP_HEADER_SIZE = 5;
constexpr size_t STREAM_UDP_DATAGRAM_MAX = STREAM_UDP_HEADER_SIZE + 255;

// Writes the 5-byte header of a stream copy at out.
void streamUdpPutHeader(uint8_t* out, uint8_t address, uint8_t packetType, uint16_t dataCode, uint8_t n);
// Writes a whole stream copy (header and n payload bytes) at out; returns n + 5, or 0
// with nothing written when it does not fit cap.
size_t streamUdpBuildDatagram(uint8_t address, uint8_t packetType, uint16_t dataCode, const uint8_t* payload,
                              uint8_t n, uint8_t* out, size_t cap);

struct StreamUdpDatagram {
  uint8_t address = 0;
  uint8_t packetType = 0;
  uint16_t dataCode = 0;
  uint8_t size = 0;
  const uint8_t* payload = nullptr;  // inside the datagram given to the decoder
};
// True when the bytes are exactly one stream copy (5 + n bytes); out unchanged otherwise.
bool streamUdpDecodeDatagram(const uint8_t* datagram, size_t received, StreamUdpDatagram* out);
