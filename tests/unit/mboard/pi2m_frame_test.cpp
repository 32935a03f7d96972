/*
 * Checks the link's framing on its own, with no simulated board. A request is start byte, command,
 * payload length, payload and two CRC bytes; an answer is checked for its start, its CRC and the
 * error mark in its command byte. Both directions are compared with fixed hex strings, which
 * qxsim::parseHex turns into bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "protocols/pi2m_frame.h"
#include "sim/mboard/sim_motherboard.h"

namespace {

std::vector<uint8_t> hex(const char* h) {
  std::vector<uint8_t> b;
  EXPECT_TRUE(qxsim::parseHex(h, &b));
  return b;
}

TEST(Pi2mFrame, BuildsRequestFramesByteForByte) {
  struct Case {
    uint8_t cmd;
    const char* payload;
    const char* frame;
  };
  const Case cases[] = {
      {1, "03 00 00 00 00 00 00", "01 01 07 03 00 00 00 00 00 00 5e b4"},  // status poll
      {19, "06 00 00 00", "01 13 04 06 00 00 00 f8 2b"},                    // UART speed 115200
      {8, "00 00", "01 08 02 00 00 ba 60"},                                  // answer acknowledgement
      {3, "00", "01 03 01 00 f0 48"},                                        // time-out result
      {5, "00 02 00", "01 05 03 00 02 00 cc ee"},                            // anybody-home reply
      {22, "", "01 16 00 2e 60"},                                            // versions read
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> p = hex(c.payload);
    uint8_t out[300];
    uint16_t n = pi2m_build_request(c.cmd, p.data(), static_cast<uint16_t>(p.size()), out, sizeof out);
    // The returned length picks the compared range, so a wrong length fails as well as a wrong
    // byte. An empty payload still gives 5 bytes: start, command, length 0 and CRC.
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), hex(c.frame)) << c.frame;
  }
}

TEST(Pi2mFrame, FullPayloadIsCoveredAndLongerRefused) {
  uint8_t payload[256] = {};
  for (int i = 0; i < 256; i++) payload[i] = static_cast<uint8_t>(i);
  uint8_t out[300];
  // 255 is the most the one-byte length field can state: 3 + 255 + 2 = 260 bytes.
  uint16_t n = pi2m_build_request(30, payload, 255, out, sizeof out);
  ASSERT_EQ(n, 260);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(pi2m_check_answer(out, 255), PI2M_OK);  // the CRC covers all 258 bytes
  EXPECT_EQ(pi2m_build_request(30, payload, 256, out, sizeof out), 0);
  // 10 payload bytes need a 15-byte frame, one more than the 14 offered.
  EXPECT_EQ(pi2m_build_request(30, payload, 10, out, 14), 0);  // no room
}

TEST(Pi2mFrame, ChecksAnswers) {
  struct Case {
    const char* answer;
    uint16_t m;
    uint16_t result;
  };
  const Case cases[] = {
      {"01 01 05 69 00 2c 0c 01 c8 52", 5, PI2M_OK},
      {"01 8d 05 85 53", 22, 5},                           // error answer, whatever m is
      {"01 81 00 40 50", 5, PI2M_ERROR_CODE_ZERO},         // error code 0 is no success
      {"00 01 05 69 00 2c 0c 01 c8 52", 5, PI2M_BAD_START},
      {"01 01 05 69 00 2c 0c 01 c8 53", 5, PI2M_BAD_CRC},
      {"01 8d 05 85 54", 0, PI2M_BAD_CRC},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> a = hex(c.answer);
    // The checker is given no buffer length. With m = 22 a normal answer would span 27 bytes while
    // the error answer has only 5, so the zeros keep such a read inside the vector.
    a.resize(a.size() + 30, 0);
    EXPECT_EQ(pi2m_check_answer(a.data(), c.m), c.result) << c.answer;
  }
}

}  // namespace
