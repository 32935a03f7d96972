// The UDP datagram layouts: which request datagrams are served, the reply datagram and
// the stream copies, byte for byte.
#include <gtest/gtest.h>

#include <vector>

#include "protocols/udp_api_codec.h"
#include "sim/mboard/sim_motherboard.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes hex(const char* text) {
  Bytes b;
  EXPECT_TRUE(qxsim::parseHex(text, &b)) << text;
  return b;
}

const char kReadRequest[] = "FF 3B 08 00 04 03 02 01 00 00 FF 03 00 FE 00 00 31 E4";

TEST(UdpApiCodec, AGoodRequestGivesItsIndexAndFrame) {
  Bytes d = hex(kReadRequest);
  UdpApiRequest rq;
  ASSERT_TRUE(udpApiDecodeRequest(d.data(), d.size(), &rq));
  EXPECT_EQ(rq.index, 0x01020304u);
  EXPECT_EQ(rq.size, 8);
  EXPECT_EQ(Bytes(rq.frame, rq.frame + rq.size), hex("FF 03 00 FE 00 00 31 E4"));
}

// Datagram bytes (before any padding) and the bytes received of it.
Bytes withSize(uint16_t s, size_t received) {
  Bytes d(received, 0x5A);
  const uint8_t head[] = {0xFF, 0x3B, static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8), 9, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < sizeof head && i < received; i++) d[i] = head[i];
  return d;
}

TEST(UdpApiCodec, ARequestIsServedOnlyWhenItsWholeFrameCameAndItsSizeIsAllowed) {
  struct Case {
    Bytes datagram;
    bool served;
    const char* why;
  } cases[] = {
      {hex(kReadRequest), true, "the golden read"},
      {hex("FF 3C 08 00 04 03 02 01 00 00 FF 03 00 FE 00 00 31 E4"), false, "a reply type"},
      {hex("FE 3B 08 00 04 03 02 01 00 00 FF 03 00 FE 00 00 31 E4"), false, "another first byte"},
      {hex("FF 3B 08 00 04 03 02 01 00 00 FF 03 00 FE 00 00 31"), false, "one frame byte missing"},
      {hex("FF 3B 00 00 04 03 02 01 00"), false, "shorter than the header"},
      {withSize(0, 10), true, "an empty frame, header only"},
      {withSize(245, 255), true, "the largest frame one read can hold"},
      {withSize(246, 255), false, "a frame cut by the 255-byte read"},
      {withSize(255, 265), true, "s = 255 when all of it is handed over"},
      {withSize(256, 266), false, "s = 256"},
      {withSize(0xFFFF, 300), false, "s = 65535"},
      {withSize(3, 20), true, "bytes after the frame are not part of it"},
  };
  for (const Case& c : cases) {
    UdpApiRequest rq;
    rq.index = 77;
    rq.size = 77;
    const bool served = udpApiDecodeRequest(c.datagram.data(), c.datagram.size(), &rq);
    EXPECT_EQ(served, c.served) << c.why;
    if (served) {
      EXPECT_EQ(rq.size, c.datagram[2] | (c.datagram[3] << 8)) << c.why;
      EXPECT_EQ(rq.frame, c.datagram.data() + UDP_API_HEADER_SIZE) << c.why;
    } else {
      EXPECT_EQ(rq.index, 77u) << c.why << ": a refused datagram changes nothing";
      EXPECT_EQ(rq.size, 77) << c.why;
    }
  }
  UdpApiRequest rq;
  EXPECT_FALSE(udpApiDecodeRequest(nullptr, 18, &rq));
}

TEST(UdpApiCodec, TheReplyCarriesLengthIndexAndSenderBeforeTheAnswer) {
  const Bytes answer = hex("FF 03 08 42 07 00 00 86 2E 01 00 19 C4");
  uint8_t out[UDP_API_REPLY_MAX];
  size_t n = udpApiBuildReply(0x01020304, UDP_API_SENDER_MODEM, answer.data(), static_cast<uint8_t>(answer.size()), out,
                              sizeof out);
  EXPECT_EQ(Bytes(out, out + n), hex("FF 3C 0D 00 04 03 02 01 FF 00 FF 03 08 42 07 00 00 86 2E 01 00 19 C4"));

  const Bytes device = hex("07 83 02 C1 F1");
  n = udpApiBuildReply(0, 7, device.data(), 5, out, sizeof out);
  EXPECT_EQ(Bytes(out, out + n), hex("FF 3C 05 00 00 00 00 00 07 00 07 83 02 C1 F1"));
}

TEST(UdpApiCodec, AReplyThatDoesNotFitIsNotWritten) {
  Bytes answer(255, 0x11);
  Bytes out(UDP_API_REPLY_MAX + 1, 0xEE);
  EXPECT_EQ(udpApiBuildReply(1, 2, answer.data(), 255, out.data(), UDP_API_REPLY_MAX), UDP_API_REPLY_MAX);
  EXPECT_EQ(out[UDP_API_REPLY_MAX], 0xEE);
  Bytes small(20, 0xEE);
  EXPECT_EQ(udpApiBuildReply(1, 2, answer.data(), 11, small.data(), small.size()), 0u);
  EXPECT_EQ(small, Bytes(20, 0xEE));
  EXPECT_EQ(udpApiBuildReply(1, 2, answer.data(), 10, small.data(), small.size()), 20u);
}

TEST(UdpApiCodec, StreamCopiesRoundTripAndOtherLengthsAreRefused) {
  const Bytes payload = hex("01 02 03");
  uint8_t out[STREAM_UDP_DATAGRAM_MAX];
  size_t n = streamUdpBuildDatagram(0x21, 0x47, 0x0011, payload.data(), 3, out, sizeof out);
  ASSERT_EQ(Bytes(out, out + n), hex("21 47 11 00 03 01 02 03"));
  StreamUdpDatagram d;
  ASSERT_TRUE(streamUdpDecodeDatagram(out, n, &d));
  EXPECT_EQ(d.address, 0x21);
  EXPECT_EQ(d.packetType, 0x47);
  EXPECT_EQ(d.dataCode, 0x0011);
  EXPECT_EQ(Bytes(d.payload, d.payload + d.size), payload);

  StreamUdpDatagram untouched;
  untouched.address = 9;
  EXPECT_FALSE(streamUdpDecodeDatagram(out, n - 1, &untouched));
  EXPECT_FALSE(streamUdpDecodeDatagram(out, n + 1, &untouched));
  EXPECT_FALSE(streamUdpDecodeDatagram(out, 4, &untouched));
  EXPECT_EQ(untouched.address, 9);
  EXPECT_EQ(streamUdpBuildDatagram(1, 0x4A, 0x0280, payload.data(), 3, out, 7), 0u);
}

}  // namespace
