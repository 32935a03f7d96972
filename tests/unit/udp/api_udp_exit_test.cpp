// The host writes after which the program ends or the computer reboots, over UDP: their
// acknowledgement leaves the socket before the end, without waiting for the API
// thread's next round.
#include "api_udp_fixture.h"

namespace {

using qxtest::UdpPeer;

struct Ended {
  int status;
};

struct EndCase {
  const char* name;
  uint16_t code;
  Bytes data;
  int status;   // the exit status, -1 for a reboot
};

class UdpApiExitTest : public UdpApiTest {
 protected:
  void SetUp() override {
    UdpApiTest::SetUp();
    platform_set_exit_hook([](int status) { throw Ended{status}; });
    platform_set_reboot_hook([this] { reboots_++; });
  }
  void TearDown() override {
    platform_set_exit_hook(nullptr);
    platform_set_reboot_hook(nullptr);
    UdpApiTest::TearDown();
  }
  int reboots_ = 0;
};

TEST_F(UdpApiExitTest, TheAcknowledgementLeavesBeforeTheProgramEndsOrReboots) {
  ASSERT_TRUE(openApi());
  UdpPeer host;
  need(host);
  const EndCase cases[] = {
      {"sleep", 0xB006, hexOf("53 4C 50 21 00 00 00 00"), 11},
      {"reset", 0xB000, hexOf("52 53 54 21 00 00 00 00"), -1},
  };
  uint32_t index = 0x70;
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int rebootsBefore = reboots_;
    const Bytes rq = qxsim::hostWriteRequest(0xFF, 16, c.code, 0, 0, c.data);
    arrive(host, datagram(++index, rq));
    int status = -1;
    quiet([&] {
      try {
        api_udp_service();
      } catch (const Ended& e) {
        status = e.status;
      }
    });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(reboots_, rebootsBefore + (c.status < 0 ? 1 : 0));
    EXPECT_EQ(api_udp_replies_queued(), 0u) << "nothing left for a thread that will not run again";
    Bytes got;
    ASSERT_TRUE(host.receive(&got, kWaitMs));
    EXPECT_EQ(got, reply(index, UDP_API_SENDER_MODEM, withCrc({0xFF, 16, static_cast<uint8_t>(c.code & 0xFF),
                                                               static_cast<uint8_t>(c.code >> 8), 0, 0})));
  }
}

}  // namespace
