// The small framed protocol between our stand-in positioning API library and the
// simulated motors board on a serial line. One request, one answer:
//
//   start (A5 request, 5A answer), function index (the library's name list order),
//   status (answer: 1 = done, 0 = refused; request: 0), payload size (16-bit LE),
//   payload, CRC-16/MODBUS of everything before it (low byte first).
//
// A request's payload is the device address (for calls that take one) and the bytes
// of the library buffer that the call hands over; an answer's payload is the bytes the
// call gives back. Pure codec: no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qxsim {

constexpr uint8_t MOTORS_WIRE_REQUEST = 0xA5;
constexpr uint8_t MOTORS_WIRE_ANSWER = 0x5A;
constexpr size_t MOTORS_WIRE_HEAD = 5;
constexpr size_t MOTORS_WIRE_MAX_PAYLOAD = 512;

struct MotorsWireFrame {
  uint8_t start = 0;
  uint8_t function = 0;
  uint8_t status = 0;
  std::vector<uint8_t> payload;
};

std::vector<uint8_t> motorsWireEncode(const MotorsWireFrame& frame);

// Takes the first whole frame with the given start byte off the front of stream.
// Bytes that cannot begin such a frame (wrong start, oversized, bad CRC) are dropped;
// an incomplete frame stays for the next call. True when a frame was taken.
bool motorsWireTake(std::vector<uint8_t>& stream, uint8_t start, MotorsWireFrame& out);

}  // namespace qxsim
