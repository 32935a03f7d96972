// The orbinode binary on the LAN: the network comes up through the simulated
// wpa_supplicant on loopback, the stream datagrams reach a loopback listener and the
// simulated host talks to the UDP API, all on free ports.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/host/host_frame.h"
#include "sim/host/host_udp.h"
#include "sim/host/sim_host.h"
#include "sim/mboard/sim_motherboard.h"
#include "support/orbinode_process.h"
#include "support/hex_bytes.h"
#include "support/temp_dir.h"
#include "support/udp_peer.h"
#include "support/wpasim_process.h"

namespace {

using qxsim::Bytes;
using qxsim::UdpEndpoint;

const char* const kNetwork = "wifi_network=lab\nwifi_password=secret99\nwifi_connect=1\nwifi_timeout=5\n";
// Address 0xFF, function 3, code 0xFE00 with its low byte first (00 FE), two zero bytes, then the
// CRC 31 E4.
const char* const kVersionsRead = "FF 03 00 FE 00 00 31 E4";
// After the address and function comes the data length, 08, then eight data bytes and the CRC: 13
// bytes in all, the 0D 00 in the size field of the reply datagrams below.
const char* const kVersionsAnswer = "FF 03 08 42 07 00 00 86 2E 01 00 19 C4";
constexpr int kReplyWaitMs = 3000;

using qxtest::hexBytes;

// SetUp brings up the simulators and the option folders but not orbinode: each test does that
// through startWith or startWithApi, which write its stream options first.
class OrbinodeUdp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener.ok());
    ASSERT_TRUE(sim.start(dir.path()));
    ASSERT_TRUE(sim.ok("set radio 01010200000200960000000000000000000000000000"));
    ASSERT_TRUE(sim.ok("set voltage 3300"));
    ASSERT_TRUE(wpa.start(dir.path()));
    // mkdir makes one level at a time, so the parent comes first; write() needs these folders
    // because an ofstream creates none.
    for (const char* d : {"/root", "/root/boot", "/root/etc"}) mkdir((dir.path() + d).c_str(), 0755);
    write("root/boot/network_options", kNetwork);
    ASSERT_TRUE(wpa.ok("set ip 127.0.0.1"));
  }
  // Runs after a failed assertion too. Waiting for the exit here ends the program before the
  // simulators and the folder it uses are destroyed.
  void TearDown() override {
    node.signal(SIGTERM);
    node.waitExit();
  }
  void write(const std::string& rel, const std::string& text) { std::ofstream(dir.file(rel), std::ios::binary) << text; }

  std::string destination(uint16_t port) const {
    return "udp_destination_ip=127.0.0.1\nudp_destination_port=" + std::to_string(port) + "\n";
  }
  // Starts orbinode with these stream options and waits until the network tick opened
  // the stream.
  void startWith(const std::string& options) {
    write("root/boot/stream_options", options);
    ASSERT_TRUE(node.start(dir.path(), &sim));
    ASSERT_TRUE(node.waitFor("UDP opened: address= 127.0.0.1", 10000)) << node.console();
  }
  // As startWith, with the API on a free port.
  void startWithApi(const std::string& extra = "") {
    // The number must be known before the start, because it goes into the options file.
    apiPort = qxtest::freeUdpPort();
    ASSERT_NE(apiPort, 0);
    // extra comes last, so a key repeated in it stands later in the file: a second
    // udp_destination_port there takes the stream away from listener.
    startWith(destination(listener.port()) + "udp_api_port=" + std::to_string(apiPort) + "\n" + extra);
    // A datagram sent before the API listens would be lost, and exchange sends only once.
    ASSERT_TRUE(node.waitFor("UDP API thread starting", 3000)) << node.console();
  }

  // Sends d from host to the API at address and returns the replies that come back
  // within waitMs of the last one.
  std::vector<Bytes> exchange(const UdpEndpoint& host, const Bytes& d, const char* address = "127.0.0.1",
                              int waitMs = kReplyWaitMs) {
    EXPECT_TRUE(host.sendTo(address, apiPort, d));
    std::vector<Bytes> got;
    Bytes r;
    // Only the first receive waits waitMs; after a reply the wait is 300 ms, which leaves time for
    // an unwanted second one to show up in the size checks. Silence costs the whole waitMs, hence
    // the shorter waits where no reply is expected.
    for (int wait = waitMs; host.receive(&r, wait); wait = 300) got.push_back(r);
    return got;
  }

  // Linux keeps one entry per thread in this folder; the test on the first character skips "." and
  // "..". The result is 0 when the folder cannot be opened, which no test accepts.
  size_t threads() const {
    size_t n = 0;
    if (DIR* d = opendir(("/proc/" + std::to_string(node.pid()) + "/task").c_str())) {
      while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
      closedir(d);
    }
    return n;
  }

  // Members are destroyed in reverse order, so the folder outlives the processes that work in it.
  TempDir dir;
  UdpEndpoint listener;
  qxtest::MbsimProcess sim;
  qxtest::WpasimProcess wpa;
  qxtest::OrbinodeProcess node;
  uint16_t apiPort = 0;
};

TEST_F(OrbinodeUdp, TheVersionsReadComesBackAsTheExactReplyDatagram) {
  startWithApi();
  UdpEndpoint host;
  // The header is ten bytes: FF 3B, the size 08 00 of the request that follows, the index
  // 0x01020304 low byte first, and two zero bytes. The reply has type 3C, its own size and the
  // same index.
  const auto got = exchange(host, hexBytes("FF 3B 08 00 04 03 02 01 00 00 FF 03 00 FE 00 00 31 E4"));
  ASSERT_EQ(got.size(), 1u) << node.console();
  EXPECT_EQ(got[0], hexBytes("FF 3C 0D 00 04 03 02 01 FF 00 FF 03 08 42 07 00 00 86 2E 01 00 19 C4"));
}

TEST_F(OrbinodeUdp, WritesAndErrorAnswersComeBackWithTheirIndex) {
  startWithApi();
  UdpEndpoint host;
  // A write is answered with its function and code (01 12 is 0x1201). An error answer is the
  // function with bit 0x80 set and an error number: 0x07 gives 0x87 and 1, 0x03 gives 0x83.
  struct Case {
    Bytes request;
    Bytes answer;
  } cases[] = {
      {qxsim::hostWriteRequest(0xFF, 16, 0x1201, 0, 0, hexBytes("00 00 00 00 00 05 00 00")), hexBytes("FF 10 01 12 00 00 74 2E")},
      {qxsim::hostWithCrc({0xFF, 0x07, 0x00, 0xFE, 0, 0}), qxsim::hostWithCrc({0xFF, 0x87, 1})},
      {qxsim::hostWithCrc({0xFF, 0x03, 0x34, 0x12, 0, 0}), qxsim::hostWithCrc({0xFF, 0x83, 2})},
      {qxsim::hostWithCrc({0x44, 0x03, 0x00, 0xFE, 0, 0}), qxsim::hostWithCrc({0x44, 0x83, 3})},
  };
  uint32_t index = 0x10;
  for (const Case& c : cases) {
    // Each request has its own index, 0x11 to 0x14, so a late reply to an earlier one cannot pass
    // for the current answer.
    index++;
    const auto got = exchange(host, qxsim::udpRequestDatagram(index, c.request));
    ASSERT_EQ(got.size(), 1u) << index << node.console();
    qxsim::HostAnswer a;
    ASSERT_TRUE(qxsim::parseUdpReply(got[0], &a)) << index;
    EXPECT_EQ(a.udpIndex, index);
    // The datagram's sender stays 255 even for the request addressed to 0x44; only the answer
    // inside carries 0x44.
    EXPECT_EQ(a.udpSender, 255);
    EXPECT_EQ(a.bytes, c.answer) << index;
  }
  std::ifstream f(dir.file("settings.bin"), std::ios::binary);
  EXPECT_TRUE(f.good()) << "the write was saved";
}

TEST_F(OrbinodeUdp, IgnoredDatagramsGetNothingAndTheNextGoodOneIsServed) {
  startWithApi();
  UdpEndpoint host;
  const Bytes good = qxsim::udpRequestDatagram(9, hexBytes(kVersionsRead));
  Bytes replyType = good;
  replyType[1] = 0x3C;
  Bytes size256 = good;
  size256[2] = 0;
  // Low byte first, 00 01 is a size of 256, far more than the eight bytes that follow.
  size256[3] = 1;
  Bytes cut = good;
  // Seven request bytes remain while the size field still says eight.
  cut.pop_back();
  // The last datagram is nine bytes, one short of a full header.
  for (const Bytes& bad : {replyType, size256, cut, hexBytes("FF 3B 00 00 01 00 00 00 00")})
    EXPECT_TRUE(exchange(host, bad, "127.0.0.1", 400).empty()) << qxsim::toHex(bad);
  // Index 9 is also in three of the ignored datagrams; exactly one reply now shows that none of
  // them was answered late.
  const auto got = exchange(host, good);
  ASSERT_EQ(got.size(), 1u);
  qxsim::HostAnswer a;
  ASSERT_TRUE(qxsim::parseUdpReply(got[0], &a));
  EXPECT_EQ(a.udpIndex, 9u);
  EXPECT_EQ(a.bytes, hexBytes(kVersionsAnswer));
}

TEST_F(OrbinodeUdp, WithoutAnApiPortThereIsNoApiAndNoThread) {
  startWith(destination(listener.port()));
  ASSERT_TRUE(node.waitStarted());
  // Gives an API thread that should not exist time to appear before the console and thread count
  // are read.
  qxtest::sleepMs(500);
  const std::string c = node.console();
  EXPECT_EQ(c.find("UDP API"), std::string::npos) << c;
  EXPECT_EQ(threads(), 1u);
}

TEST_F(OrbinodeUdp, TheApiRunsOneThreadBesideTheMainOne) {
  startWithApi();
  EXPECT_EQ(threads(), 2u);
  // Checked without waiting, so this line has to be out by the time the thread reports its start.
  EXPECT_NE(node.console().find("UDP API opened: port= " + std::to_string(apiPort) + " \n"), std::string::npos);
}

// Factory settings stream coordinates; no beacon is known, so every datagram has k = 0.
TEST_F(OrbinodeUdp, BeaconsDatagramsComeEveryTenSecondsToTheConfiguredPortOnly) {
  UdpEndpoint elsewhere;
  ASSERT_TRUE(elsewhere.ok());
  // The first line has a space before "=": it is ignored, the second one counts.
  startWith("udp_destination_ip=127.0.0.1\nudp_destination_port =" + std::to_string(elsewhere.port()) +
            "\nudp_destination_port=" + std::to_string(listener.port()) + "\n");
  std::vector<double> at;
  Bytes d;
  // Three datagrams ten seconds apart span 20 s, which leaves 2 s for the first to arrive.
  const double end = qxtest::monotonicNow() + 22.0;
  while (at.size() < 3 && qxtest::monotonicNow() < end) {
    if (!listener.receive(&d, 500)) continue;
    // Sender FF, type 0x47, code 0x0012, payload length 1, and the single payload byte k = 0.
    EXPECT_EQ(d, hexBytes("FF 47 12 00 01 00"));
    at.push_back(qxtest::monotonicNow());
  }
  ASSERT_EQ(at.size(), 3u) << node.console();
  EXPECT_GT(at[2] - at[1], 8.0);
  EXPECT_GT(at[1] - at[0], 8.0);
  // No wait is needed: a datagram sent here during the run would already be queued on the socket.
  EXPECT_FALSE(elsewhere.receive(&d, 0));
}

TEST_F(OrbinodeUdp, TheAllowKeyServesTheListedSenderAndIgnoresOthersWithOneLine) {
  startWithApi("udp_api_allow_ip=127.0.0.2\n");
  // Each endpoint sends from its own loopback address, which is what the allow key is compared
  // with.
  UdpEndpoint stranger("127.0.0.1");
  UdpEndpoint friendly("127.0.0.2");
  ASSERT_TRUE(stranger.ok() && friendly.ok());
  const Bytes d = qxsim::udpRequestDatagram(3, hexBytes(kVersionsRead));
  EXPECT_TRUE(exchange(stranger, d, "127.0.0.1", 500).empty());
  EXPECT_TRUE(exchange(stranger, d, "127.0.0.1", 500).empty());
  const auto got = exchange(friendly, d);
  ASSERT_EQ(got.size(), 1u) << node.console();
  EXPECT_EQ(got[0], hexBytes("FF 3C 0D 00 03 00 00 00 FF 00 " + std::string(kVersionsAnswer)));
  // Two requests were ignored, yet the line must appear once.
  EXPECT_EQ(qxtest::countOf(node.console(), "UDP API: request from 127.0.0.1 ignored \r\n"), 1u) << node.console();
}

TEST_F(OrbinodeUdp, TheBindKeyListensOnItsAddressOnly) {
  startWithApi("udp_api_bind_ip=127.0.0.3\n");
  UdpEndpoint host;
  const Bytes d = qxsim::udpRequestDatagram(4, hexBytes(kVersionsRead));
  // The same port on another loopback address must stay silent.
  EXPECT_TRUE(exchange(host, d, "127.0.0.1", 500).empty());
  const auto got = exchange(host, d, "127.0.0.3");
  ASSERT_EQ(got.size(), 1u) << node.console();
  EXPECT_EQ(got[0], hexBytes("FF 3C 0D 00 04 00 00 00 FF 00 " + std::string(kVersionsAnswer)));
}

// Misc command 1 (factory settings) answers, then the program starts again in-process;
// the API opens again with the network and serves the next request.
TEST_F(OrbinodeUdp, TheApiAnswersAgainAfterTheSoftExitOfMiscOne) {
  startWithApi();
  UdpEndpoint host;
  const Bytes misc1 = qxsim::hostWriteRequest(0xFF, 16, 0xB007, 0, 0, hexBytes("4D 53 43 21 01 00 00 00 00 00"));
  auto got = exchange(host, qxsim::udpRequestDatagram(5, misc1));
  ASSERT_EQ(got.size(), 1u) << node.console();
  EXPECT_EQ(got[0], hexBytes("FF 3C 08 00 05 00 00 00 FF 00 FF 10 07 B0 00 00 D5 44"));
  // The console still holds the first run's lines, so the second occurrence marks the new start.
  ASSERT_TRUE(node.waitForCount("Starting execution \r", 2, 10000)) << node.console();
  // Sending before the API has opened again would lose the request.
  ASSERT_TRUE(node.waitForCount("UDP API thread starting", 2, 5000)) << node.console();
  got = exchange(host, qxsim::udpRequestDatagram(6, hexBytes(kVersionsRead)));
  ASSERT_EQ(got.size(), 1u) << node.console();
  EXPECT_EQ(got[0], hexBytes("FF 3C 0D 00 06 00 00 00 FF 00 " + std::string(kVersionsAnswer)));
  // The restart happens inside the same process, so it must not have ended.
  EXPECT_TRUE(node.running());
}

TEST_F(OrbinodeUdp, TheSimulatedHostProgramTalksToTheApi) {
  startWithApi();
  std::vector<std::string> argv = {std::string(QX_BUILD_DIR) + "/qx_host", "udp:127.0.0.1:" + std::to_string(apiPort),
                                   "--index", "0x01020304", "read", "255", "0xFE00"};
  qxtest::ChildProcess p;
  ASSERT_TRUE(p.start(argv, dir.path(), dir.file("host.txt"), {}));
  EXPECT_EQ(p.waitExit(10000), 0);
  const std::string out = qxtest::readFile(dir.file("host.txt"));
  // The index 0x01020304 is printed in decimal, 16909060.
  EXPECT_NE(out.find("udp index 16909060 sender 255 port " + std::to_string(apiPort) +
                     ": ff 03 08 42 07 00 00 86 2e 01 00 19 c4"),
            std::string::npos)
      << out;
}

TEST_F(OrbinodeUdp, TheSimulatedHostPeerSendsFromASecondAddressAndDecodesTheStream) {
  const uint16_t streamPort = qxtest::freeUdpPort();
  // This second udp_destination_port moves the stream from listener to the port the peer will
  // open.
  startWithApi("udp_destination_port=" + std::to_string(streamPort) + "\n");
  qxtest::ChildProcess peer;
  ASSERT_TRUE(peer.start({std::string(QX_BUILD_DIR) + "/qx_hostsim", "127.0.0.1:" + std::to_string(apiPort),
                          dir.file("host.ctl")},
                         dir.path(), dir.file("hostsim.log"), {}));
  qxsim::SimControlClient control;
  ASSERT_TRUE(control.connect(dir.file("host.ctl"), 5000));
  ASSERT_EQ(control.command("listen " + std::to_string(streamPort)), "ok\n");
  // The request is typed without the two CRC bytes that end kVersionsRead.
  ASSERT_EQ(control.command("send 77 127.0.0.2 FF 03 00 FE 00 00"), "ok\n");
  const std::string want = "0 127.0.0.2 index 77 sender 255 port " + std::to_string(apiPort) +
                           ": ff 03 08 42 07 00 00 86 2e 01 00 19 c4\n";
  EXPECT_TRUE(qxtest::waitUntil([&] { return control.command("replies").find(want) != std::string::npos; }, 3000))
      << control.command("replies");
  // The stream sends every ten seconds, so 12 s is enough for one datagram wherever in the period
  // the peer began to listen.
  EXPECT_TRUE(qxtest::waitUntil(
      [&] { return control.command("streams").find("udp from 255 type 0x47 code 0x0012 n 1: 00\n") != std::string::npos; },
      12000))
      << control.command("streams");
  EXPECT_EQ(control.command("quit"), "ok\n");
  EXPECT_EQ(peer.waitExit(3000), 0);
}

}  // namespace
