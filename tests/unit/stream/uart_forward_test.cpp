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

namespace {

class UartForwardTest : public NmeaTest {
 protected:
  std::string control(const std::string& line) {
    bool quit = false;
    return qxsim::simControlExecute(sim, line, &quit);
  }

  // A map update with RMC and VTG enabled and the pass after it: the two sentences.
  std::vector<std::string> sendTwoSentences(uint32_t atMs = 1020) {
    saveable_data_cflash.mode_saveable.nmeaFramesMask = NMEA_MASK_RMC | NMEA_MASK_VTG;
    atWorkTime(atMs);
    serialSendFrameAfterMapUpdate();
    atWorkTime(atMs + 10);
    stream_serial_service();
    return sentencesSent();
  }
};

TEST_F(UartForwardTest, TheBoardForwardsEachUartPayloadAsOneDatagram) {
  UdpListener udp;
  ASSERT_NE(udp.port(), 0);
  EXPECT_EQ(control("uartudp " + std::to_string(udp.port())), "ok\n");
  const std::vector<std::string> sent = sendTwoSentences();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(udp.received(), sent);

  EXPECT_EQ(control("uartudp 0"), "ok\n");
  EXPECT_EQ(sendTwoSentences(1100).size(), 2u);
  EXPECT_TRUE(udp.received().empty()) << "forwarding stopped";
}

TEST_F(UartForwardTest, ABadForwardingPortIsRefused) {
  for (const char* line : {"uartudp", "uartudp x", "uartudp 65536", "uartudp -1", "uartudp 1.5", "uartudp 5 6"}) {
    EXPECT_EQ(control(line), "error bad port\n") << line;
  }
}

// The same bytes through a pseudo-terminal linked in the simulator's folder: the
// sentences arrive whole and in order, the forwarding replaces the UDP one, and "off"
// removes the link.
TEST_F(UartForwardTest, TheBoardForwardsTheUartToAPseudoTerminal) {
  TempDir dir;
  dir.enter();
  UdpListener udp;
  const std::string link = dir.file("uart");
  EXPECT_EQ(control("uartudp " + std::to_string(udp.port())), "ok\n");
  EXPECT_EQ(control("uartpty uart"), "ok\n");
  qxtest::TerminalReader terminal(link);
  ASSERT_TRUE(terminal.isOpen()) << link;
  const std::vector<std::string> sent = sendTwoSentences();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(terminal.read(sent[0].size() + sent[1].size()), sent[0] + sent[1]);
  EXPECT_TRUE(udp.received(0).empty()) << "the terminal replaced the UDP forwarding";

  EXPECT_EQ(control("uartpty off"), "ok\n");
  EXPECT_NE(::access(link.c_str(), F_OK), 0) << "the link goes with the terminal";
}

// A control client can neither place a link outside the simulator's folder nor put
// one over a file.
TEST_F(UartForwardTest, ABadTerminalNameIsRefusedAndTouchesNothing) {
  TempDir dir;
  dir.enter();
  { std::ofstream(dir.file("settings.bin")) << "kept"; }
  for (const char* line :
       {"uartpty", "uartpty a b", "uartpty /tmp/uart", "uartpty sub/uart", "uartpty ..", "uartpty ."})
    EXPECT_EQ(control(line), "error bad name\n") << line;
  EXPECT_EQ(control("uartpty settings.bin"), "error name in use\n");
  EXPECT_EQ(qxtest::readFile(dir.file("settings.bin")), "kept");
}

}  // namespace
