// The simulated board forwards the UART bytes to a loopback UDP port named on its
// control interface: each sentence arrives as one datagram, byte for byte.
#include "sim/mboard/sim_control.h"
#include "support/udp_listener.h"
#include "unit/stream/nmea_fixture.h"

using qxtest::UdpListener;

TEST_F(NmeaTest, TheBoardForwardsEachUartPayloadAsOneDatagram) {
  UdpListener udp;
  ASSERT_NE(udp.port(), 0);
  bool quit = false;
  EXPECT_EQ(qxsim::simControlExecute(sim, "uartudp " + std::to_string(udp.port()), &quit), "ok\n");
  saveable_data_cflash.mode_saveable.nmeaFramesMask = NMEA_MASK_RMC | NMEA_MASK_VTG;
  atWorkTime(1020);
  serialSendFrameAfterMapUpdate();
  atWorkTime(1030);
  stream_serial_service();
  const std::vector<std::string> sent = sentencesSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(udp.received(), sent);

  EXPECT_EQ(qxsim::simControlExecute(sim, "uartudp 0", &quit), "ok\n");
  atWorkTime(1100);
  serialSendFrameAfterMapUpdate();
  EXPECT_EQ(sentencesSent().size(), 1u);
  EXPECT_TRUE(udp.received().empty()) << "forwarding stopped";
}

TEST_F(NmeaTest, ABadForwardingPortIsRefused) {
  bool quit = false;
  for (const char* line : {"uartudp", "uartudp x", "uartudp 65536", "uartudp -1", "uartudp 1.5", "uartudp 5 6"}) {
    EXPECT_EQ(qxsim::simControlExecute(sim, line, &quit), "error bad port\n") << line;
  }
}
