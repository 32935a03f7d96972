// Beacon-link frames for the reader tests: a received frame built with its CRC, and
// payloads of the stream codes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "main/robot_utils.h"
#include "sim/mboard/sim_motherboard.h"

using NimbetFrame = std::vector<uint8_t>;

inline NimbetFrame nimbetHex(const char* hex) {
  NimbetFrame b;
  EXPECT_TRUE(qxsim::parseHex(hex, &b)) << hex;
  return b;
}

inline void putLe(NimbetFrame& b, size_t ofs, uint64_t v, size_t width) {
  if (b.size() < ofs + width) b.resize(ofs + width);
  for (size_t i = 0; i < width; i++) b[ofs + i] = static_cast<uint8_t>(v >> (8 * i));
}

// FF type code size payload CRC.
inline NimbetFrame nimbetFrame(uint8_t type, uint16_t code, const NimbetFrame& payload) {
  NimbetFrame f = {0xFF, type, static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                   static_cast<uint8_t>(payload.size())};
  f.reserve(f.size() + payload.size() + 2);
  for (uint8_t b : payload) f.push_back(b);
  uint16_t crc = qxrobot::robot_crc16(f.data(), static_cast<uint16_t>(f.size()));
  f.push_back(static_cast<uint8_t>(crc));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

// A code 17 position payload (22 bytes).
inline NimbetFrame position17(uint32_t stamp, int32_t x, int32_t y, int32_t z, uint8_t flags, uint8_t address,
                              uint16_t orientation) {
  NimbetFrame p(22, 0);
  putLe(p, 0, stamp, 4);
  putLe(p, 4, static_cast<uint32_t>(x), 4);
  putLe(p, 8, static_cast<uint32_t>(y), 4);
  putLe(p, 12, static_cast<uint32_t>(z), 4);
  p[16] = flags;
  p[17] = address;
  putLe(p, 18, orientation, 2);
  return p;
}

// A fused-IMU payload (code 5, 42 bytes) with the quaternion and mismatch set.
inline NimbetFrame fusion5(int16_t qw, int16_t qx, int16_t qy, int16_t qz, uint8_t mismatch) {
  NimbetFrame p(42, 0);
  const int16_t q[] = {qw, qx, qy, qz};
  for (size_t i = 0; i < 4; i++) putLe(p, 12 + 2 * i, static_cast<uint16_t>(q[i]), 2);
  p[33] = mismatch;
  return p;
}

// A host protocol read answer of `size` bytes with the given bytes set and a good CRC.
inline NimbetFrame radioAnswer(size_t size, const std::vector<std::pair<size_t, uint8_t>>& bytes) {
  NimbetFrame a(size - 2, 0);
  a[0] = 0xFF;
  a[1] = 0x03;
  for (const auto& b : bytes) a[b.first] = b.second;
  uint16_t crc = qxrobot::robot_crc16(a.data(), static_cast<uint16_t>(a.size()));
  a.push_back(static_cast<uint8_t>(crc));
  a.push_back(static_cast<uint8_t>(crc >> 8));
  return a;
}
