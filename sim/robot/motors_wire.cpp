/*
 * Packs a frame into bytes and picks frames back out of a growing byte stream. The caller appends
 * received bytes to the stream and calls motorsWireTake until it returns false; after a false
 * start it moves on one byte at a time, so a real frame inside rejected bytes is still found.
 */
#include "sim/robot/motors_wire.h"

namespace qxsim {

namespace {

uint16_t crc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int b = 0; b < 8; b++) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

}  // namespace

std::vector<uint8_t> motorsWireEncode(const MotorsWireFrame& f) {
  // A longer payload is cut to the maximum, and the size field states the cut length.
  size_t n = f.payload.size() > MOTORS_WIRE_MAX_PAYLOAD ? MOTORS_WIRE_MAX_PAYLOAD : f.payload.size();
  std::vector<uint8_t> out;
  out.reserve(MOTORS_WIRE_HEAD + n + 2);
  for (uint8_t v : {f.start, f.function, f.status, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}) out.push_back(v);
  for (size_t i = 0; i < n; i++) out.push_back(f.payload[i]);
  uint16_t crc = crc16(out.data(), out.size());
  out.push_back(static_cast<uint8_t>(crc));
  out.push_back(static_cast<uint8_t>(crc >> 8));
  return out;
}

bool motorsWireTake(std::vector<uint8_t>& stream, uint8_t start, MotorsWireFrame& out) {
  while (!stream.empty()) {
    if (stream[0] != start) {
      stream.erase(stream.begin());
      continue;
    }
    if (stream.size() < MOTORS_WIRE_HEAD) return false;
    size_t n = static_cast<size_t>(stream[3] | stream[4] << 8);
    // Checked before waiting for the rest, since a false start could claim up to 65535 bytes and
    // hold up the stream.
    if (n > MOTORS_WIRE_MAX_PAYLOAD) {
      stream.erase(stream.begin());
      continue;
    }
    size_t whole = MOTORS_WIRE_HEAD + n + 2;
    if (stream.size() < whole) return false;
    // Running the CRC over a frame together with its own CRC, low byte first, leaves 0 when it is
    // intact.
    if (crc16(stream.data(), whole) != 0) {
      stream.erase(stream.begin());
      continue;
    }
    out.start = stream[0];
    out.function = stream[1];
    out.status = stream[2];
    out.payload.assign(stream.begin() + MOTORS_WIRE_HEAD, stream.begin() + static_cast<long>(MOTORS_WIRE_HEAD + n));
    stream.erase(stream.begin(), stream.begin() + static_cast<long>(whole));
    return true;
  }
  return false;
}

}  // namespace qxsim
