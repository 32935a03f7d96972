// Helpers for the radio frame tests: hex text of a built frame and zero runs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/mb_master_frames.h"
#include "sim/mboard/sim_motherboard.h"

// Bytes 0 to length of a frame: the destination, the bytes handed over and, for frames
// that carry one, the trailing byte.
inline std::string frameHex(const MbMasterFrame& f) {
  return qxsim::toHex(std::vector<uint8_t>(f.bytes, f.bytes + f.length + 1));
}

// Every byte after the handed-over ones is zero.
inline bool zeroAfter(const MbMasterFrame& f, size_t from) {
  for (size_t i = from; i < MB_FRAME_SIZE; i++)
    if (f.bytes[i] != 0) return false;
  return true;
}

// " 00" n times, to write long zero runs of expected frames.
inline std::string zeros(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += " 00";
  return s;
}

inline std::string seq(uint8_t from, size_t n) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i < n; i++) b.push_back(static_cast<uint8_t>(from + i));
  return " " + qxsim::toHex(b);
}

// A frame full of a pattern, so a refusal that touches it shows.
inline MbMasterFrame patterned() {
  MbMasterFrame f;
  for (auto& b : f.bytes) b = 0xAA;
  f.length = 0x55;
  return f;
}
