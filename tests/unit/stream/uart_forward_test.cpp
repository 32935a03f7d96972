// The simulated board forwards the UART bytes to a loopback UDP port or a pseudo-terminal
// named on its control interface: each sentence arrives whole, byte for byte.
#include <unistd.h>

#include <fstream>

#include "sim/mboard/sim_control.h"
#include "support/orbinode_process.h"
#include "support/temp_dir.h"
#include "support/terminal_reader.h"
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


// The same bytes through a pseudo-terminal linked in the simulator's folder: the
// sentences arrive whole and in order, the forwarding replaces the UDP one, and "off"
// removes the link.
TEST_F(NmeaTest, TheBoardForwardsTheUartToAPseudoTerminal) {
  TempDir dir;
  dir.enter();
  UdpListener udp;
  const std::string link = dir.file("uart");
  bool quit = false;
  EXPECT_EQ(qxsim::simControlExecute(sim, "uartudp " + std::to_string(udp.port()), &quit), "ok\n");
  EXPECT_EQ(qxsim::simControlExecute(sim, "uartpty uart", &quit), "ok\n");
  qxtest::TerminalReader terminal(link);
  ASSERT_TRUE(terminal.isOpen()) << link;
  saveable_data_cflash.mode_saveable.nmeaFramesMask = NMEA_MASK_RMC | NMEA_MASK_VTG;
  atWorkTime(1020);
  serialSendFrameAfterMapUpdate();
  atWorkTime(1030);
  stream_serial_service();
  const std::vector<std::string> sent = sentencesSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(terminal.read(sent[0].size() + sent[1].size()), sent[0] + sent[1]);
  EXPECT_TRUE(udp.received(0).empty()) << "the terminal replaced the UDP forwarding";

  EXPECT_EQ(qxsim::simControlExecute(sim, "uartpty off", &quit), "ok\n");
  EXPECT_NE(::access(link.c_str(), F_OK), 0) << "the link goes with the terminal";
}

// A control client can neither place a link outside the simulator's folder nor put
// one over a file.
TEST_F(NmeaTest, ABadTerminalNameIsRefusedAndTouchesNothing) {
  TempDir dir;
  dir.enter();
  { std::ofstream(dir.file("settings.bin")) << "kept"; }
  bool quit = false;
  for (const char* line :
       {"uartpty", "uartpty a b", "uartpty /tmp/uart", "uartpty sub/uart", "uartpty ..", "uartpty ."})
    EXPECT_EQ(qxsim::simControlExecute(sim, line, &quit), "error bad name\n") << line;
  EXPECT_EQ(qxsim::simControlExecute(sim, "uartpty settings.bin", &quit), "error name in use\n");
  EXPECT_EQ(qxtest::readFile(dir.file("settings.bin")), "kept");
}
