// Bytes written as hex text in a test ("FF 3B 08 00 ..."); a bad text fails the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/mboard/sim_motherboard.h"

namespace qxtest {

inline std::vector<uint8_t> hexBytes(const std::string& text) {
  std::vector<uint8_t> b;
  EXPECT_TRUE(qxsim::parseHex(text, &b)) << text;
  return b;
}

}  // namespace qxtest
