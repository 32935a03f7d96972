// The UDP API in-process: which datagrams are served, the replies with their index and
// sender, the reply queue, the idle count, the access keys and the per-sender lock.
#include "api_udp_fixture.h"
#include "router/router_dev_com.h"
#include "router/router_mb.h"

namespace {

using qxtest::UdpPeer;

const Bytes kVersionsRead = {0xFF, 0x03, 0x00, 0xFE, 0x00, 0x00, 0x31, 0xE4};
const char kVersionsAnswer[] = "FF 03 08 42 07 00 00 86 2E 01 00 19 C4";

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST_F(UdpApiTest, TheModemsAnswerComesBackWithTheIndexAndSender255) {
  ASSERT_TRUE(openApi());
  UdpPeer host;
  need(host);
  arrive(host, hexOf("FF 3B 08 00 04 03 02 01 00 00 FF 03 00 FE 00 00 31 E4"));
  pass();
  Bytes got;
  ASSERT_TRUE(host.receive(&got, kWaitMs));
  EXPECT_EQ(got, hexOf("FF 3C 0D 00 04 03 02 01 FF 00 FF 03 08 42 07 00 00 86 2E 01 00 19 C4"));
  EXPECT_TRUE(usbAnswers().empty()) << "the answer goes back on the road of its request only";
  EXPECT_FALSE(host.receive(&got, 50)) << "one answer";
}

TEST_F(UdpApiTest, ErrorAnswersTravelTheSameWay) {
  ASSERT_TRUE(openApi());
  UdpPeer host;
  need(host);
  struct Case {
    Bytes frame;
    Bytes answer;
  } cases[] = {
      {withCrc({0xFF, 0x07, 0x00, 0xFE, 0, 0}), withCrc({0xFF, 0x87, 1})},     // unknown function
      {withCrc({0xFF, 0x03, 0x34, 0x12, 0, 0}), withCrc({0xFF, 0x83, 2})},     // unknown code
      {withCrc({0x44, 0x03, 0x00, 0xFE, 0, 0}), withCrc({0x44, 0x83, 3})},     // no such device
  };
  uint32_t index = 100;
  for (const Case& c : cases) {
    arrive(host, datagram(++index, c.frame));
    pass();
    Bytes got;
    ASSERT_TRUE(host.receive(&got, kWaitMs)) << index;
    EXPECT_EQ(got, reply(index, UDP_API_SENDER_MODEM, c.answer)) << index;
  }
}

TEST_F(UdpApiTest, IgnoredDatagramsAreNotServedAndReplaceNoWaitingRequest) {
  ASSERT_TRUE(openApi());
  UdpPeer host;
  need(host);
  Bytes replyType = datagram(2, kVersionsRead);
  replyType[1] = 0x3C;
  Bytes size256 = datagram(3, kVersionsRead);
  size256[2] = 0x00;
  size256[3] = 0x01;
  Bytes cut = datagram(4, kVersionsRead);
  cut.pop_back();  // s says 8, 7 came
  const Bytes tooShort = {0xFF, 0x3B, 0, 0, 5, 0, 0, 0, 0};
  arrive(host, datagram(1, kVersionsRead));
  for (const Bytes& bad : {replyType, size256, cut, tooShort}) arrive(host, bad);
  pass();
  const auto got = host.drain(200);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], reply(1, UDP_API_SENDER_MODEM, hexOf(kVersionsAnswer)));
}

TEST_F(UdpApiTest, OfTwoRequestsBeforeAPassOnlyTheSecondIsServed) {
  ASSERT_TRUE(openApi());
  UdpPeer host;
  need(host);
  arrive(host, datagram(7, kVersionsRead));
  arrive(host, datagram(8, withCrc({0xFF, 0x03, 0x34, 0x12, 0, 0})));
  pass();
  const auto got = host.drain(200);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], reply(8, UDP_API_SENDER_MODEM, withCrc({0xFF, 0x83, 2})));
}

// Two replies queued in one pass both go out, whether the thread's round or a flush
// before an exit sends them.
TEST_F(UdpApiTest, QueuedRepliesAllGoOutAndOnlyTheFirstCarriesTheIndex) {
  ASSERT_TRUE(openApi());
  UdpPeer host;
  need(host);
  const Bytes a = withCrc({0xFF, 0x83, 2});
  const Bytes b = withCrc({0xFF, 0x83, 3});
  void (*const senders[])() = {api_udp_thread_step, api_udp_flush_replies};
  uint32_t serial = 40;
  for (auto send : senders) {
    const HostPeer peer = peerOf(host, 0x0A0B0C0D, ++serial);
    modemReply(a, peer);
    modemReply(b, peer);
    EXPECT_EQ(api_udp_replies_queued(), 2u);
    send();
    EXPECT_EQ(api_udp_replies_queued(), 0u);
    const auto got = host.drain(200);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], reply(0x0A0B0C0D, UDP_API_SENDER_MODEM, a));
    EXPECT_EQ(got[1], reply(0, UDP_API_SENDER_MODEM, b));
  }
}

TEST_F(UdpApiTest, AFullQueueDropsTheNewReplyWithALine) {
  ASSERT_TRUE(openApi());
  UdpPeer host;
  need(host);
  const Bytes answer = withCrc({0xFF, 0x83, 2});
  std::string out;
  for (uint32_t i = 1; i <= UDP_API_REPLY_QUEUE + 1; i++)
    out += quiet([&] { modemReply(answer, peerOf(host, i, 1000 + i)); });
  EXPECT_EQ(countOf(out, "UDP API reply queue full \r\n"), 1u);
  api_udp_thread_step();
  const auto got = host.drain(200);
  ASSERT_EQ(got.size(), UDP_API_REPLY_QUEUE);
  for (uint32_t i = 0; i < UDP_API_REPLY_QUEUE; i++) EXPECT_EQ(got[i], reply(i + 1, UDP_API_SENDER_MODEM, answer));
}

TEST_F(UdpApiTest, AReplyWithoutAUdpRequesterGoesNowhere) {
  ASSERT_TRUE(openApi());
  const Bytes answer = withCrc({0xFF, 0x83, 2});
  modemReply(answer, HostPeer{});
  EXPECT_EQ(api_udp_replies_queued(), 0u);
}

TEST_F(UdpApiTest, TheIdleCountRisesEverySecondAndARequestClearsIt) {
  ASSERT_TRUE(openApi());
  for (int i = 0; i < 25; i++) api_udp_passed_100ms();
  EXPECT_EQ(api_udp_idle_seconds(), 2);
  for (int i = 0; i < 10 * 250; i++) api_udp_passed_100ms();
  EXPECT_EQ(api_udp_idle_seconds(), UDP_API_IDLE_MAX);
  UdpPeer host;
  need(host);
  arrive(host, datagram(1, kVersionsRead));
  EXPECT_EQ(api_udp_idle_seconds(), 0);
}

TEST(UdpApiSleep, GrowsWithTheIdleSecondsUpTo201Ms) {
  const struct {
    uint8_t idle;
    uint32_t ms;
  } cases[] = {{0, 1}, {2, 1}, {3, 31}, {10, 101}, {20, 201}, {21, 201}, {200, 201}};
  for (const auto& c : cases) EXPECT_EQ(api_udp_sleep_ms(c.idle), c.ms) << int(c.idle);
}

TEST_F(UdpApiTest, SendersOutsideTheAllowListAreIgnoredWithOneLineEach) {
  StreamOptions opts;
  opts.apiAllowIps = {UdpPeer::address("127.0.0.2")};
  ASSERT_TRUE(openApi(opts));
  UdpPeer stranger("127.0.0.1");
  UdpPeer friendly("127.0.0.2");
  need(stranger);
  need(friendly);
  std::string out = quiet([&] {
    arrive(stranger, datagram(1, kVersionsRead));
    arrive(stranger, datagram(2, kVersionsRead));
  });
  EXPECT_EQ(countOf(out, "UDP API: request from 127.0.0.1 ignored \r\n"), 1u) << out;
  pass();
  Bytes got;
  EXPECT_FALSE(stranger.receive(&got, 100));
  arrive(friendly, datagram(3, kVersionsRead));
  pass();
  ASSERT_TRUE(friendly.receive(&got, kWaitMs));
  EXPECT_EQ(got, reply(3, UDP_API_SENDER_MODEM, hexOf(kVersionsAnswer)));
}

TEST_F(UdpApiTest, TheBindKeyListensOnThatAddressOnly) {
  ASSERT_TRUE(openApi(StreamOptions(), "127.0.0.3"));
  UdpPeer host;
  need(host);
  arrive(host, datagram(1, kVersionsRead), "127.0.0.1");
  pass();
  Bytes got;
  EXPECT_FALSE(host.receive(&got, 100));
  arrive(host, datagram(2, kVersionsRead), "127.0.0.3");
  pass();
  ASSERT_TRUE(host.receive(&got, kWaitMs));
  EXPECT_EQ(got, reply(2, UDP_API_SENDER_MODEM, hexOf(kVersionsAnswer)));
}

constexpr uint8_t kDev = 0x21;
constexpr uint8_t kVersionsId = 11;

TEST_F(UdpApiTest, AModeOneReadIsAnsweredByTheDeviceToItsOwnRequesterAndLocksOutOthers) {
  ASSERT_NE(addKnown(kDev), nullptr);
  ASSERT_TRUE(openApi());
  UdpPeer first("127.0.0.1");
  UdpPeer second("127.0.0.2");
  need(first);
  need(second);
  const Bytes read1 = withCrc({kDev, 3, 0x00, 0xFE, 1, 0});
  arrive(first, datagram(0x11223344, read1));
  pass();
  Bytes got;
  EXPECT_FALSE(first.receive(&got, 100)) << "no preliminary answer over UDP";
  ASSERT_EQ(modbus_get_external_request_source(), MBRQ_UDP);

  arrive(second, datagram(0x55, read1));
  pass();
  ASSERT_TRUE(second.receive(&got, kWaitMs));
  EXPECT_EQ(got, reply(0x55, UDP_API_SENDER_MODEM, withCrc({kDev, 0x83, 6})));

  ASSERT_EQ(getRouterCurRequestId(), kVersionsId) << "sent at once after the host's request";
  // The device's answer, its CRC still to be computed by the modem.
  Bytes answer = {kDev, 3, 8, 5, 3, 1, 0, 134, 22, 2, 0, 0, 0};
  const std::string out =
      quiet([&] { router_mb_device_answer_done(kDev, 1, answer.data(), static_cast<uint16_t>(answer.size())); });
  EXPECT_NE(out.find("Send device 33 reply via UDP  13 bytes \r\n"), std::string::npos) << out;
  api_udp_thread_step();
  ASSERT_TRUE(first.receive(&got, kWaitMs));
  EXPECT_EQ(got, reply(0x11223344, kDev, withCrc({kDev, 3, 8, 5, 3, 1, 0, 134, 22, 2, 0})));
  EXPECT_FALSE(second.receive(&got, 100)) << "the other sender gets nothing";
  EXPECT_EQ(modbus_get_external_request_source(), MBRQ_NONE);
}

TEST_F(UdpApiTest, ADeviceAnswerTooLongForTheReplyIsRefusedWithALine) {
  ASSERT_TRUE(openApi());
  UdpPeer host;
  need(host);
  const Bytes big(300, 0x21);
  const std::string out = quiet([&] { api_udp_device_reply(0x21, big.data(), 300, peerOf(host, 9, 77)); });
  EXPECT_NE(out.find("Device 33 reply of 300 bytes too long for UDP \r\n"), std::string::npos) << out;
  EXPECT_EQ(api_udp_replies_queued(), 0u);
}

TEST_F(UdpApiTest, APortInUseGivesTheBindLineAndNoSocket) {
  UdpPeer holder("127.0.0.1");
  need(holder);
  StreamOptions opts;
  opts.apiBindIp = UdpPeer::address("127.0.0.1");
  bool opened = true;
  const std::string out = quiet([&] { opened = udp_api_init_main(holder.port(), opts); });
  EXPECT_FALSE(opened);
  EXPECT_NE(out.find("UDP API: bind() failed\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("UDP API opened"), std::string::npos) << out;
  EXPECT_EQ(api_udp_local_port(), 0);
  quiet([&] { init_udp_api_port(holder.port(), opts); });
  EXPECT_FALSE(api_udp_thread_running()) << "no thread without a socket";
}

TEST_F(UdpApiTest, TheFirstOpeningStartsTheThreadWhichServesAndFlushesOnStop) {
  StreamOptions opts;
  opts.apiBindIp = UdpPeer::address("127.0.0.1");
  const std::string out = quiet([&] { init_udp_api_port(0, opts); });
  EXPECT_NE(out.find("UDP API opened: port= 0 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("UDP API thread starting\r\n"), std::string::npos) << out;
  ASSERT_TRUE(api_udp_thread_running());
  const uint16_t port = api_udp_local_port();
  ASSERT_NE(port, 0);
  const std::string again = quiet([&] { init_udp_api_port(0, opts); });
  EXPECT_EQ(again.find("thread starting"), std::string::npos) << "a re-opening keeps the thread";
  const uint16_t reopened = api_udp_local_port();
  ASSERT_NE(reopened, 0);

  UdpPeer host;
  need(host);
  ASSERT_TRUE(host.send("127.0.0.1", reopened, datagram(5, kVersionsRead)));
  Bytes got;
  bool answered = false;
  for (int i = 0; i < 400 && !answered; i++) {
    quiet([] { api_udp_service(); });
    answered = host.receive(&got, 5);
  }
  ASSERT_TRUE(answered);
  EXPECT_EQ(got, reply(5, UDP_API_SENDER_MODEM, hexOf(kVersionsAnswer)));

  // Queued just before the end: the thread sends it before it stops.
  const Bytes last = withCrc({0xFF, 0x83, 3});
  modemReply(last, peerOf(host, 6, 999));
  quiet([] { api_udp_stop(); });
  EXPECT_FALSE(api_udp_thread_running());
  EXPECT_EQ(api_udp_local_port(), 0);
  ASSERT_TRUE(host.receive(&got, kWaitMs));
  EXPECT_EQ(got, reply(6, UDP_API_SENDER_MODEM, last));
}

}  // namespace
