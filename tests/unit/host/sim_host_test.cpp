// The simulated host application and the board's road to it: request frames, the
// in-process transport against the modem, and device answers the board relays as the
// modem's acknowledgement says.
#include "host_fixture.h"
#include "sim/host/host_frame.h"
#include "sim/host/sim_host.h"
#include "sim/mboard/sim_control.h"

namespace {

using qxsim::HostAnswer;

// These tests cover the simulated host from single frames up to a full exchange with the modem.
// The frame tests check that requests are built, answers described and hostout lines parsed from
// fixed bytes. SimHostTest then joins SimHost to the modem code through an in-process transport,
// where a poll callback gives the modem its turn. The relay tests inject a device's answer into
// the simulated board, acknowledge it as the modem would and look at what reaches the host.
TEST(HostFrame, RequestsCarryTheirLayoutAndCrc) {
  EXPECT_EQ(qxsim::hostReadRequest(0xFF, 0xFE00, 0), hexOf("FF 03 00 FE 00 00 31 E4"));
  EXPECT_EQ(qxsim::hostWriteRequest(0xFF, 16, 0x1201, 0, 0, {0, 0, 0, 0, 0, 5, 0, 0}),
            hexOf("FF 10 01 12 00 00 08 00 00 00 00 00 05 00 00 A3 57"));
  // The frame is limited to 255 bytes: seven go to the header and two to the CRC, so 246 of the
  // 300 data bytes fit.
  EXPECT_EQ(qxsim::hostWriteRequest(1, 17, 0x1201, 0, 0, Bytes(300, 1)).size(), 255u);
  EXPECT_TRUE(qxsim::hostCrcOk(hexOf("FF 85 01 E2 A0")));
  EXPECT_FALSE(qxsim::hostCrcOk(hexOf("FF 85 01 E2 A1")));
  // A frame shorter than its two CRC bytes must give false, not a read outside the buffer.
  EXPECT_FALSE(qxsim::hostCrcOk({0x12}));
}

TEST(HostFrame, AnswersAreDescribedByKind) {
  struct Case {
    const char* hex;
    const char* text;
  };
  // The error answer carries the function with its top bit set, so 0x85 is reported as function 5.
  // Addresses are printed in decimal, 0xFF as 255, and a bad CRC is added to the text without
  // hiding it.
  const Case cases[] = {
      {"FF 85 01 E2 A0", "error 1 from 255 to function 5"},
      {"FF 03 08 42 07 00 00 86 2E 01 00 19 C4", "read answer from 255, 8 data bytes: 42 07 00 00 86 2e 01 00"},
      {"FF 10 01 12 00 00 74 2E", "write acknowledgement from 255, code 0x1201, result 0"},
      {"FF 10 01 12 00 00 74 2F", "write acknowledgement from 255, code 0x1201, result 0 (bad CRC)"},
  };
  for (const Case& c : cases) EXPECT_EQ(qxsim::hostDescribeAnswer(hexOf(c.hex)), c.text) << c.hex;
  EXPECT_EQ(qxsim::hostDescribeAnswer(withCrc({0x21, 0x7F, 0, 0, 0, 0})), "write to 33 sent on air");
  // Function 0x7F serves two kinds of answer: with a count of two it is a read answer, while the
  // zeros above mean a write sent on air.
  EXPECT_EQ(qxsim::hostDescribeAnswer(withCrc({0x21, 0x7F, 2, 9, 8})), "preliminary read answer from 33, 2 data bytes: 09 08");
}

TEST(HostFrame, HostOutLinesParseBackIntoAnswers) {
  HostAnswer a;
  // The fields checked here are the sequence number 7, road 3, relayed 1, request id 11 and mode
  // 1, and the remaining words are the bytes in hex.
  ASSERT_TRUE(qxsim::parseHostOutLine("7 12.5 3 1 11 1 ff 85 01 e2 a0", &a));
  EXPECT_EQ(a.seq, 7u);
  EXPECT_EQ(a.road, 3);
  EXPECT_TRUE(a.relayed);
  EXPECT_EQ(a.requestId, 11);
  EXPECT_EQ(a.requestMode, 1);
  EXPECT_EQ(a.bytes, hexOf("ff 85 01 e2 a0"));
  EXPECT_TRUE(a.crcOk);
  EXPECT_FALSE(qxsim::parseHostOutLine("7 12.5 3", &a));
  // A lone hex digit is not a byte, so the whole line is refused.
  EXPECT_FALSE(qxsim::parseHostOutLine("7 12.5 3 1 11 1 f", &a));
}

class SimHostTest : public HostProtoTest {
 protected:
  // The modem's side of a device answer: read it and acknowledge it with [kind][result].
  void acknowledgeDeviceAnswer(uint8_t kind, uint8_t result) {
    // The answer is read first and acknowledged second, as two separate board requests. An
    // assertion that fails here returns from the helper only.
    ASSERT_EQ(send_motheboard_request(MBC_ANSWER_SIZE, nullptr, 0, 2), PI2M_OK);
    const uint8_t ack[2] = {kind, result};
    ASSERT_EQ(send_motheboard_request(MBC_ANSWER_ACK, ack, 2, 0), PI2M_OK);
  }
  // The callback runs the modem's status poll, so the modem can answer within the same thread. The
  // transport is declared before the host because members are built in that order and the host is
  // built from it.
  qxsim::MbInProcessTransport transport{sim, [] { pi2m_poll_status(); }};
  qxsim::SimHost host{transport};
};

TEST_F(SimHostTest, ARequestOverEachRoadIsAnsweredOnItsOwnRoad) {
  for (uint8_t road : {qxsim::HOST_ROAD_USB, qxsim::HOST_ROAD_RS485}) {
    std::vector<HostAnswer> answers;
    // An assertion inside the lambda leaves only the lambda; the size check after it is what stops
    // the test before answers[0] is used.
    quiet([&] { ASSERT_TRUE(host.request(road, {0x05}, qxsim::hostReadRequest(0xFF, 0xFE00, 0), 1, 5.0, &answers)); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].road, road);
    EXPECT_FALSE(answers[0].relayed);
    EXPECT_TRUE(answers[0].crcOk);
    EXPECT_EQ(answers[0].bytes, hexOf("FF 03 08 42 07 00 00 86 2E 01 00 19 C4"));
  }
  std::vector<HostAnswer> none;
  // No answer comes over the UDP road here, so the request reports false.
  EXPECT_FALSE(host.request(qxsim::HOST_ROAD_UDP, {}, qxsim::hostReadRequest(0xFF, 0xFE00, 0), 1, 0.1, &none));
}

TEST_F(SimHostTest, APreliminaryReadOfADeviceIsAnsweredAtOnce) {
  ASSERT_NE(addKnown(0x21), nullptr);
  std::vector<HostAnswer> answers;
  quiet([&] { host.request(qxsim::HOST_ROAD_USB, {}, qxsim::hostReadRequest(0x21, 0xFE00, 1), 1, 5.0, &answers); });
  ASSERT_EQ(answers.size(), 1u);
  // The answer has function 0x7F, a count of 8 and the eight data bytes, closed by a fresh CRC.
  EXPECT_EQ(answers[0].bytes, withCrc({0x21, 0x7F, 8, 5, 3, 1, 0, 134, 22, 2, 0}));
  EXPECT_EQ(answers[0].requestId, 11);
  EXPECT_EQ(answers[0].requestMode, 1);
}

// The road is compared only when an answer is relayed, so the 0 in the other cases is a mere
// filler.
struct RelayCase {
  uint8_t kind, result;
  bool relayed;
  uint8_t road;
};

class RelayTest : public SimHostTest, public testing::WithParamInterface<RelayCase> {};

TEST_P(RelayTest, TheBoardRelaysADeviceAnswerAsTheAcknowledgementSays) {
  const RelayCase& c = GetParam();
  // The device's answer to a versions read, with a radio CRC the board replaces.
  const Bytes packet = {0x21, 3, 8, 5, 3, 1, 0, 134, 22, 2, 0, 0xAA, 0xBB};
  ASSERT_TRUE(sim.injectDeviceAnswer(0x21, 0x40, packet));
  acknowledgeDeviceAnswer(c.kind, c.result);
  const std::vector<HostAnswer> got = transport.take();
  if (!c.relayed) {
    EXPECT_TRUE(got.empty());
    return;
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].relayed);
  EXPECT_EQ(got[0].road, c.road);
  // The relayed bytes are the packet without its last two, AA BB, and with a valid CRC in their
  // place.
  EXPECT_EQ(got[0].bytes, withCrc(Bytes(packet.begin(), packet.end() - 2)));
  EXPECT_TRUE(got[0].crcOk);
  const std::string report = qxsim::simControlExecute(sim, "hostout 0", nullptr);
  // The pattern follows the hostout line: road, relayed 1, request id 0 and mode 0, then the first
  // bytes of the answer.
  EXPECT_NE(report.find(std::string(" ") + std::to_string(c.road) + " 1 0 0 21 03 08"), std::string::npos) << report;
}

// Kind 0 leads to USB and kind 3 to RS485, both with result 1. The same kinds with result 0 or 2
// relay nothing, and neither does kind 2 with result 1.
INSTANTIATE_TEST_SUITE_P(SimHost, RelayTest,
                         testing::Values(RelayCase{0, 1, true, qxsim::HOST_ROAD_USB},
                                         RelayCase{3, 1, true, qxsim::HOST_ROAD_RS485},
                                         RelayCase{2, 1, false, 0}, RelayCase{0, 0, false, 0},
                                         RelayCase{3, 2, false, 0}));

}  // namespace
