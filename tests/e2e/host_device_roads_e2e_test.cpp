// The real orbinode forwarding host requests to a device of the simulated radio world:
// the host asks over USB, RS485 or UDP, the modem answers at once as the request's mode
// says, sends the device request, and the device's own answer comes back on the road
// (and to the UDP peer) that asked; the writes after which the program ends answer
// over UDP before it does.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/host/host_frame.h"
#include "sim/host/host_udp.h"
#include "sim/mboard/sim_motherboard.h"
#include "support/hex_bytes.h"
#include "support/lan_modem.h"
#include "support/orbinode_process.h"
#include "support/qx_host_run.h"
#include "support/temp_dir.h"

namespace {

using qxsim::Bytes;
using qxsim::HostAnswer;
using qxsim::UdpEndpoint;
using qxtest::hexBytes;

constexpr uint8_t kDev = 0x21;
// Type 22, version 6.4.1: the device's own versions record, as it answers 0xFE00.
const char* const kWorld = "dev add 33 type 22 version 6.4.1 cpu 0a0b0c0d0e0f101112131415 announce\n";
const char* const kRecord = "04 06 01 00 86 16 00 00";
const char* const kCpuId = "0a 0b 0c 0d 0e 0f 10 11 12 13 14 15";
constexpr int kReplyWaitMs = 3000;

Bytes answerOf(uint8_t function, const char* data) {
  const Bytes d = hexBytes(data);
  Bytes a = {kDev, function, static_cast<uint8_t>(d.size())};
  a.insert(a.end(), d.begin(), d.end());
  return qxsim::hostWithCrc(a);
}

// The answers qx_host printed: "<road>[ relayed] id <i> mode <m>: <hex>".
struct Printed {
  std::string road;
  bool relayed = false;
  int id = -1, mode = -1;
  Bytes bytes;
};

std::vector<Printed> printedAnswers(const std::string& out) {
  std::vector<Printed> all;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(": ");
    if (line.rfind("usb", 0) != 0 && line.rfind("rs485", 0) != 0) continue;
    if (colon == std::string::npos) continue;
    Printed p;
    std::istringstream head(line.substr(0, colon));
    std::string word;
    head >> p.road;
    while (head >> word) {
      if (word == "relayed") p.relayed = true;
      if (word == "id") head >> p.id;
      if (word == "mode") head >> p.mode;
    }
    EXPECT_TRUE(qxsim::parseHex(line.substr(colon + 2), &p.bytes)) << line;
    all.push_back(p);
  }
  return all;
}

class HostDeviceRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir.file("world")) << kWorld;
    ASSERT_TRUE(sim.start(dir.path(), "", dir.file("world")));
    ASSERT_TRUE(sim.ok("set radio 01010200000200960000000000000000000000000000"));
    ASSERT_TRUE(sim.ok("set voltage 3300"));
  }
  void TearDown() override {
    if (node.running()) node.signal(SIGTERM);
    node.waitExit();
  }

  // Starts orbinode and waits until it knows the device's CPU id (from the read its
  // announcement brought), so that requests to it are served.
  void startAndLearnTheDevice() {
    ASSERT_TRUE(node.start(dir.path(), &sim));
    ASSERT_TRUE(node.waitStarted()) << node.console();
    std::string out;
    const bool learnt = qxtest::waitUntil(
        [&] {
          host({"read", std::to_string(kDev), "0xFE01", "2"}, &out);
          return out.find(kCpuId) != std::string::npos;
        },
        10000);
    ASSERT_TRUE(learnt) << out << node.console();
    sim.ok("clear");
  }

  // As startAndLearnTheDevice, with the network up and the UDP API on a free port.
  void startWithApi() {
    ASSERT_TRUE(lan.prepare(dir.path()));
    apiPort = lan.apiPort;
    startAndLearnTheDevice();
    ASSERT_TRUE(node.waitFor("UDP API thread starting", 10000)) << node.console();
  }

  int host(const std::vector<std::string>& args, std::string* out) {
    return qxtest::runHostProgram("qx_host", dir.path(), args, "host" + std::to_string(runs_++) + ".txt", out);
  }
  // The answers of one qx_host run that waits for n of them.
  std::vector<Printed> ask(std::vector<std::string> args, size_t n) {
    args.insert(args.begin(), {"--answers", std::to_string(n)});
    std::string out;
    EXPECT_EQ(host(args, &out), 0) << out << node.console();
    return printedAnswers(out);
  }

  // The device-answer acknowledgements the modem gave the board, [kind][result] each.
  // The board's acknowledgements of relayed answers; the plain [0][0] of the answers
  // the device gives the measuring cycles it is named in are left out.
  std::vector<Bytes> acks() {
    std::vector<Bytes> out;
    for (const Bytes& a : sim.payloads(8))
      if (a != Bytes({0, 0})) out.push_back(a);
    return out;
  }

  // The replies to host within waitMs of each other, decoded.
  static std::vector<HostAnswer> replies(const UdpEndpoint& host, int waitMs = kReplyWaitMs) {
    std::vector<HostAnswer> got;
    Bytes d;
    for (int wait = waitMs; host.receive(&d, wait); wait = 300) {
      HostAnswer a;
      EXPECT_TRUE(qxsim::parseUdpReply(d, &a)) << qxsim::toHex(d);
      got.push_back(a);
    }
    return got;
  }

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::LanModem lan;
  qxtest::OrbinodeProcess node;
  uint16_t apiPort = 0;
  int runs_ = 0;
};

struct RoadCase {
  std::vector<std::string> roadArgs;
  const char* road;
  const char* otherRoad;
  Bytes ack;  // [kind][result] of the device's answer: the board relays it there
};

// A mode-1 read: the preliminary answer from the buffered record at once, then the
// device's own answer relayed on the same road; the answer ends the lock, so the other
// road's mode-1 request that follows is served and not refused as busy.
TEST_F(HostDeviceRoads, AModeOneReadComesBackAtOnceAndAgainFromTheDeviceOnItsOwnRoad) {
  startAndLearnTheDevice();
  const RoadCase cases[] = {
      {{}, "usb", "rs485", {0, 1}},
      {{"--rs485"}, "rs485", "usb", {3, 1}},
  };
  for (const RoadCase& c : cases) {
    SCOPED_TRACE(c.road);
    ASSERT_TRUE(sim.ok("clear"));
    std::vector<std::string> args = c.roadArgs;
    args.insert(args.end(), {"read", std::to_string(kDev), "0xFE00", "1"});
    const std::vector<Printed> got = ask(args, 2);
    ASSERT_EQ(got.size(), 2u) << node.console();
    EXPECT_EQ(got[0].road, c.road);
    EXPECT_FALSE(got[0].relayed);
    EXPECT_EQ(got[0].mode, 1);
    EXPECT_EQ(got[0].id, 11) << "the versions read's request id";
    EXPECT_EQ(got[0].bytes, answerOf(0x7F, kRecord));
    EXPECT_EQ(got[1].road, c.road);
    EXPECT_TRUE(got[1].relayed);
    EXPECT_EQ(got[1].bytes, answerOf(3, kRecord));
    EXPECT_EQ(acks(), std::vector<Bytes>{c.ack});

    std::vector<std::string> other = {"read", std::to_string(kDev), "0xFE00", "1"};
    if (std::string(c.otherRoad) == "rs485") other.insert(other.begin(), "--rs485");
    const std::vector<Printed> next = ask(other, 2);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next[0].road, c.otherRoad);
    EXPECT_EQ(next[0].bytes, answerOf(0x7F, kRecord)) << "the lock was released by the device's answer";
  }
}

// A function-17 write: acknowledged at once, then the notice [a][7F][0][0][0][0] once
// its radio request has left.
TEST_F(HostDeviceRoads, ANoReplyWriteIsAcknowledgedThenNoticedOnceItsRequestLeft) {
  startAndLearnTheDevice();
  const std::vector<Printed> got =
      ask({"--noreply", "write", std::to_string(kDev), "0x1201", "0", "0000000000050000"}, 2);
  ASSERT_EQ(got.size(), 2u) << node.console();
  EXPECT_EQ(got[0].bytes, qxsim::hostWithCrc({kDev, 17, 0x01, 0x12, 0, 0}));
  EXPECT_EQ(got[1].bytes, qxsim::hostWithCrc({kDev, 0x7F, 0, 0, 0, 0}));
  EXPECT_FALSE(got[1].relayed);
  bool sent = false;
  for (const Bytes& p : sim.payloads(11)) sent = sent || (!p.empty() && p[0] == kDev);
  EXPECT_TRUE(sent) << "the write went out by radio";
}

// Two peers; the first asks in mode 1: no preliminary reply over UDP, the device's own
// answer goes to that peer only, with its request index and the device as sender.
TEST_F(HostDeviceRoads, AModeOneReadOverUdpIsRelayedToItsOwnPeerOnly) {
  startWithApi();
  UdpEndpoint first("127.0.0.1");
  UdpEndpoint second("127.0.0.2");
  ASSERT_TRUE(first.ok() && second.ok());
  const Bytes read = qxsim::hostReadRequest(kDev, 0xFE00, 1, 0);
  ASSERT_TRUE(first.sendTo("127.0.0.1", apiPort, qxsim::udpRequestDatagram(0x0A0B0C0D, read)));
  const std::vector<HostAnswer> got = replies(first);
  ASSERT_EQ(got.size(), 1u) << node.console();
  EXPECT_EQ(got[0].udpIndex, 0x0A0B0C0Du);
  EXPECT_EQ(got[0].udpSender, kDev);
  EXPECT_EQ(got[0].bytes, answerOf(3, kRecord));
  EXPECT_TRUE(replies(second, 300).empty());
  EXPECT_EQ(acks(), std::vector<Bytes>{Bytes({2, 1})});

  // The lock went with the answer: the other peer's mode-1 request is served too.
  ASSERT_TRUE(second.sendTo("127.0.0.1", apiPort, qxsim::udpRequestDatagram(7, read)));
  const std::vector<HostAnswer> next = replies(second);
  ASSERT_EQ(next.size(), 1u) << node.console();
  EXPECT_EQ(next[0].udpIndex, 7u);
  EXPECT_EQ(next[0].bytes, answerOf(3, kRecord));
  EXPECT_TRUE(replies(first, 300).empty());
}

// The modem's own sleep: the acknowledgement reaches the UDP host before the program
// ends with status 11.
TEST_F(HostDeviceRoads, ASleepOfTheModemOverUdpIsAcknowledgedBeforeTheProgramEnds) {
  startWithApi();
  UdpEndpoint host;
  ASSERT_TRUE(host.ok());
  const Bytes sleep = qxsim::hostWriteRequest(0xFF, 16, 0xB006, 0, 0, hexBytes("53 4C 50 21 00 00 00 00"));
  ASSERT_TRUE(host.sendTo("127.0.0.1", apiPort, qxsim::udpRequestDatagram(0x66, sleep)));
  EXPECT_EQ(node.waitExit(), 11) << node.console();
  const std::vector<HostAnswer> got = replies(host, 500);
  ASSERT_EQ(got.size(), 1u) << node.console();
  EXPECT_EQ(got[0].udpIndex, 0x66u);
  EXPECT_EQ(got[0].udpSender, 255);
  EXPECT_EQ(got[0].bytes, qxsim::hostWithCrc({0xFF, 16, 0x06, 0xB0, 0, 0}));
}

}  // namespace

namespace {

// With the UDP API thread running, SIGTERM still ends the program with its own status.
TEST_F(HostDeviceRoads, SigtermWithTheApiThreadRunningEndsWithStatusOne) {
  startWithApi();
  ASSERT_TRUE(node.signal(SIGTERM));
  EXPECT_EQ(node.waitExit(), 1) << node.console();
}

}  // namespace
