// The simulator program forwards the real modem's UART bytes to a loopback UDP port
// named on its control socket: the beacons frame the modem streams at start-up arrives
// as one datagram, the frame without the command's length byte.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "sim/mboard/sim_motherboard.h"
#include "support/startable_board.h"
#include "support/temp_dir.h"
#include "support/terminal_reader.h"
#include "support/udp_listener.h"

namespace {

// Factory settings stream millimetre beacons; no beacon is known, so k = 0.
const char* const kEmptyBeaconsFrame = "FF 47 12 00 01 00 A4 F3";

TEST(MbsimUartForward, TheModemsStreamFrameArrivesAsOneDatagram) {
  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
  qxtest::UdpListener udp;
  ASSERT_NE(udp.port(), 0);
  ASSERT_TRUE(sim.start(dir.path()));
  ASSERT_TRUE(qxtest::configureStartableBoard(sim));
  EXPECT_EQ(sim.command("uartudp 70000"), "error bad port\n");
  ASSERT_TRUE(sim.ok("uartudp " + std::to_string(udp.port())));
  ASSERT_TRUE(node.start(dir.path(), &sim));
  ASSERT_TRUE(node.waitStarted()) << node.console();

  const std::vector<std::string> got = udp.received(3000);
  ASSERT_FALSE(got.empty()) << "no datagram from the simulator";
  qxsim::Bytes expected;
  ASSERT_TRUE(qxsim::parseHex(kEmptyBeaconsFrame, &expected));
  EXPECT_EQ(qxsim::Bytes(got[0].begin(), got[0].end()), expected);

  node.signal(SIGINT);
  qxtest::sleepMs(200);
  node.signal(SIGINT);
  EXPECT_EQ(node.waitExit(), 0);
}

// The same frame on a pseudo-terminal the simulator links in its folder, for clients
// that read a serial device.
TEST(MbsimUartForward, TheModemsStreamFrameArrivesOnTheLinkedTerminal) {
  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
  ASSERT_TRUE(sim.start(dir.path()));
  ASSERT_TRUE(qxtest::configureStartableBoard(sim));
  EXPECT_EQ(sim.command("uartpty ../uart"), "error bad name\n");
  ASSERT_TRUE(sim.ok("uartpty uart"));
  qxtest::TerminalReader terminal(dir.file("uart"));
  ASSERT_TRUE(terminal.isOpen());
  ASSERT_TRUE(node.start(dir.path(), &sim));
  ASSERT_TRUE(node.waitStarted()) << node.console();

  qxsim::Bytes expected;
  ASSERT_TRUE(qxsim::parseHex(kEmptyBeaconsFrame, &expected));
  const std::string got = terminal.read(expected.size(), 3000);
  EXPECT_EQ(qxsim::Bytes(got.begin(), got.end()), expected);

  node.signal(SIGINT);
  qxtest::sleepMs(200);
  node.signal(SIGINT);
  EXPECT_EQ(node.waitExit(), 0);
}

}  // namespace
