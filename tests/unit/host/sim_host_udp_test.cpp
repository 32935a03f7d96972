// The simulated host's UDP datagrams, written apart from the modem's codec: each side
// reads what the other writes, and malformed replies and stream datagrams are refused;
// and the simulated host as a peer driven by control lines.
#include <gtest/gtest.h>

#include "protocols/udp_api_codec.h"
#include "sim/host/host_udp.h"
#include "sim/host/sim_udp_host.h"
#include "support/hex_bytes.h"
#include "support/orbinode_process.h"
#include "support/udp_peer.h"

namespace {

using qxsim::Bytes;

using qxtest::hexBytes;

TEST(SimHostUdp, TheRequestDatagramIsTheOneTheModemServes) {
  // Multi-byte fields go low byte first: the length 8 becomes 08 00 and the index 0x01020304
  // becomes 04 03 02 01, before two zero bytes and the command itself.
  const Bytes d = qxsim::udpRequestDatagram(0x01020304, hexBytes("FF 03 00 FE 00 00 31 E4"));
  EXPECT_EQ(d, hexBytes("FF 3B 08 00 04 03 02 01 00 00 FF 03 00 FE 00 00 31 E4"));
  UdpApiRequest rq;
  ASSERT_TRUE(udpApiDecodeRequest(d.data(), d.size(), &rq));
  EXPECT_EQ(rq.index, 0x01020304u);
}

TEST(SimHostUdp, RepliesTheModemBuildsAreReadWithIndexSenderAndCrc) {
  const Bytes answer = hexBytes("21 03 08 05 03 01 00 86 16 02 00 CA 0E");
  uint8_t out[UDP_API_REPLY_MAX];
  const size_t n = udpApiBuildReply(0xA0B0C0D0, 0x21, answer.data(), static_cast<uint8_t>(answer.size()), out, sizeof out);
  qxsim::HostAnswer a;
  // Just the n bytes built are handed over, not the whole buffer, because the parser refuses bytes
  // beyond the announced answer.
  ASSERT_TRUE(qxsim::parseUdpReply(Bytes(out, out + n), &a));
  EXPECT_EQ(a.road, qxsim::HOST_ROAD_UDP);
  EXPECT_EQ(a.udpIndex, 0xA0B0C0D0u);
  EXPECT_EQ(a.udpSender, 0x21);
  EXPECT_TRUE(a.relayed);
  EXPECT_EQ(a.bytes, answer);
  // The expected flag comes from hostCrcOk over the same bytes, so this checks that the parser
  // stores that verdict.
  EXPECT_EQ(a.crcOk, qxsim::hostCrcOk(answer));
}

TEST(SimHostUdp, MalformedRepliesAreRefusedAndLeaveTheAnswerAlone) {
  // Each case breaks one rule of a valid reply: FF 3C, two length bytes, four index bytes, the
  // sender, a zero, then the answer. That header takes ten bytes, so the nine of the last case
  // fall one short.
  const char* cases[] = {
      "FF 3B 03 00 01 00 00 00 FF 00 FF 85 01",     // a request type
      "FF 3C 04 00 01 00 00 00 FF 00 FF 85 01",     // m says 4, 3 came
      "FF 3C 02 00 01 00 00 00 FF 00 FF 85 01",     // bytes after the answer
      "FF 3C 03 01 01 00 00 00 FF 00 FF 85 01",     // byte 3 not 0
      "FF 3C 00 00 01 00 00 00 FF",                 // shorter than the header
  };
  for (const char* c : cases) {
    qxsim::HostAnswer a;
    // The datagrams carry index 1, so 77 survives just when the parser writes nothing before it
    // refuses.
    a.udpIndex = 77;
    EXPECT_FALSE(qxsim::parseUdpReply(hexBytes(c), &a)) << c;
    EXPECT_EQ(a.udpIndex, 77u) << c;
  }
}

TEST(SimHostUdp, StreamDatagramsAreSplitIntoTheirFields) {
  uint8_t out[STREAM_UDP_DATAGRAM_MAX];
  const uint8_t payload[] = {1, 10, 0, 0, 0, 0};
  const size_t n = streamUdpBuildDatagram(0xFF, 0x47, 0x0012, payload, sizeof payload, out, sizeof out);
  qxsim::UdpStreamDatagram d;
  ASSERT_TRUE(qxsim::parseUdpStreamDatagram(Bytes(out, out + n), &d));
  EXPECT_EQ(d.first, 0xFF);
  EXPECT_EQ(d.packetType, 0x47);
  EXPECT_EQ(d.code, 0x0012);
  EXPECT_EQ(d.payload, Bytes(payload, payload + sizeof payload));
  EXPECT_EQ(qxsim::describeUdpStreamDatagram(d), "udp from 255 type 0x47 code 0x0012 n 6: 01 0a 00 00 00 00");
  // With the last byte cut off, the count still says 6 but 5 payload bytes remain.
  EXPECT_FALSE(qxsim::parseUdpStreamDatagram(Bytes(out, out + n - 1), &d));
  // Three bytes end in the middle of the two-byte code.
  EXPECT_FALSE(qxsim::parseUdpStreamDatagram(hexBytes("FF 47 12"), &d));
}

}  // namespace

namespace {

// The peer against a loopback socket standing in for the modem's API.
TEST(SimUdpHostPeer, SendsFromTheChosenAddressAndListsTheRepliesAndStreams) {
  qxtest::UdpPeer modem;
  ASSERT_TRUE(modem.ok());
  qxsim::SimUdpHost host("127.0.0.1", modem.port());
  bool quit = false;
  // The line gives six command bytes; the host appends the CRC 31 E4, which is why the length
  // below reads 08.
  EXPECT_EQ(host.control("send 7 127.0.0.2 FF 03 00 FE 00 00", &quit), "ok\n");
  Bytes got;
  uint16_t hostPort = 0;
  ASSERT_TRUE(modem.receive(&got, 2000, &hostPort));
  EXPECT_EQ(got, hexBytes("FF 3B 08 00 07 00 00 00 00 00 FF 03 00 FE 00 00 31 E4"));
  ASSERT_TRUE(modem.send("127.0.0.2", hostPort, hexBytes("FF 3C 03 00 07 00 00 00 FF 00 FF 85 01")));
  ASSERT_TRUE(modem.send("127.0.0.2", hostPort, hexBytes("FF 3C 09 00")));  // not a reply: not listed
  // Datagrams enter the lists through collect, so it is repeated until the reply has arrived or
  // two seconds are over.
  qxtest::waitUntil([&] {
    host.collect();
    return !host.replies().empty();
  }, 2000);
  EXPECT_EQ(host.control("replies", &quit),
            "0 127.0.0.2 index 7 sender 255 port " + std::to_string(modem.port()) + ": ff 85 01\nok\n");
  // The argument is the first number to list; the one reply is number 0, so nothing is left from 1
  // on.
  EXPECT_EQ(host.control("replies 1", &quit), "ok\n");

  const uint16_t streamPort = qxtest::freeUdpPort();
  EXPECT_EQ(host.control("listen " + std::to_string(streamPort), &quit), "ok\n");
  ASSERT_TRUE(modem.send("127.0.0.1", streamPort, hexBytes("FF 47 12 00 01 00")));
  qxtest::waitUntil([&] {
    host.collect();
    return host.control("streams", &quit) != "ok\n";
  }, 2000);
  // The same listing comes again after the polling above, so reading does not empty it. The stream
  // datagram is number 1, following reply 0.
  EXPECT_EQ(host.control("streams", &quit), "1 udp from 255 type 0x47 code 0x0012 n 1: 00\nok\n");
  EXPECT_FALSE(quit);
  EXPECT_EQ(host.control("quit", &quit), "ok\n");
  EXPECT_TRUE(quit);
}

TEST(SimUdpHostPeer, BadLinesAreRefusedAndChangeNothing) {
  qxsim::SimUdpHost host("127.0.0.1", 9);
  bool quit = false;
  // Among these are an index that is no number, a byte that is not hex, an impossible address, and
  // ports 0 and 70000, outside 1 to 65535.
  for (const char* line : {"", "send", "send x 127.0.0.1 FF", "send 1 127.0.0.1", "send 1 127.0.0.1 FG",
                           "raw 127.0.0.1", "send 1 999.0.0.1 FF03", "listen", "listen 0", "listen 70000",
                           "fly"}) {
    const std::string a = host.control(line, &quit);
    // Searching backwards from position 0 can match nowhere but at the start, so this tests for
    // the prefix.
    EXPECT_EQ(a.rfind("error ", 0), 0u) << line << ": " << a;
  }
  EXPECT_EQ(host.control("replies", &quit), "ok\n");
  EXPECT_EQ(host.control("streams", &quit), "ok\n");
  EXPECT_FALSE(quit);
}

}  // namespace
