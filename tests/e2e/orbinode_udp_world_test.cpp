// The orbinode binary on the LAN positioning the simulated mobile walking among the
// beacons of a frozen map: its fixes come to the stream's loopback listener as position
// datagrams, each close to where the mobile truly was when it last transmitted; user
// payload goes between the host on the UDP API and the simulated mobile.
#include <cstdio>
#include <sstream>
#include <string>

#include "sim/host/host_frame.h"
#include "sim/host/host_udp.h"
#include "sim/stream/stream_decoder.h"
#include "support/orbinode_world.h"
#include "support/udp_peer.h"

namespace {

using qxtest::WalkScene;
using qxtest::WorldPoint;

constexpr size_t kFixes = 20;
// A fix is the map's solution from true ranges: a few millimetres of rounding.
constexpr double kToleranceMm = 20.0;

struct StreamFix {
  int address = -1;
  bool ready = false;
  WorldPoint p;
};

// A position datagram in millimetres (codes 0x0011 and 0x0081) through the stream
// decoder's own text.
bool positionOf(const qxsim::Bytes& datagram, StreamFix* out) {
  qxsim::UdpStreamDatagram u;
  if (!qxsim::parseUdpStreamDatagram(datagram, &u) || (u.code != 0x0011 && u.code != 0x0081)) return false;
  const std::string text = qxsim::describeStreamFrame({u.first, u.packetType, u.code, u.payload});
  const size_t addr = text.find(" addr="), mm = text.find(" mm="), flags = text.find(" flags=0x");
  if (addr == std::string::npos || mm == std::string::npos || flags == std::string::npos) return false;
  char comma = 0;
  std::istringstream(text.substr(addr + 6)) >> out->address;
  std::istringstream(text.substr(mm + 4)) >> out->p.x >> comma >> out->p.y >> comma >> out->p.z;
  out->ready = (std::stoi(text.substr(flags + 9, 2), nullptr, 16) & 0x01) == 0;
  return true;
}

class OrbinodeUdpWorld : public qxtest::OrbinodeWorld {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener.ok() && host.ok());
    apiPort = qxtest::freeUdpPort();
    network = true;
    bootFiles.push_back({"stream_options", "udp_destination_ip=127.0.0.1\nudp_destination_port=" +
                                               std::to_string(listener.port()) +
                                               "\nudp_api_port=" + std::to_string(apiPort) + "\n"});
    startWorld([this] { saveable_data_cflash.mode_saveable.userPayloadPacketsToDeviceNum = payloadsPerCycle; });
    ASSERT_TRUE(node.waitFor("UDP opened: address= 127.0.0.1", 10000)) << node.console();
    ASSERT_TRUE(node.waitFor("UDP API thread starting", 3000)) << node.console();
  }

  // The host's request over the API and the answer in its reply (empty when none came).
  qxsim::Bytes api(uint32_t index, const qxsim::Bytes& request) {
    EXPECT_TRUE(host.sendTo("127.0.0.1", apiPort, qxsim::udpRequestDatagram(index, request)));
    qxsim::Bytes d;
    qxsim::HostAnswer a;
    if (!host.receive(&d, 3000) || !qxsim::parseUdpReply(d, &a)) return {};
    EXPECT_EQ(a.udpIndex, index);
    return a.bytes;
  }

  qxsim::UdpEndpoint listener;
  qxsim::UdpEndpoint host;
  uint16_t apiPort = 0;
  uint8_t payloadsPerCycle = 0;  // user payload blocks to devices after a time reset
};

TEST_F(OrbinodeUdpWorld, TheWalkingMobilesFixesComeAsDatagramsCloseToTheTruth) {
  size_t ready = 0, notReady = 0;
  double worst = 0;
  qxsim::Bytes d;
  const double end = qxtest::monotonicNow() + 30.0;
  while (ready < kFixes && qxtest::monotonicNow() < end) {
    StreamFix f;
    if (!listener.receive(&d, 500) || !positionOf(d, &f) || f.address != WalkScene::kMobile) continue;
    // Not ready: before the first measurement, or a cycle cut short by the next one.
    if (!f.ready) {
      notReady++;
      continue;
    }
    const WorldPoint t = truthMeasuredBefore(qxtest::monotonicNow());
    const double err = qxtest::planarDistance(f.p, t);
    EXPECT_LE(err, kToleranceMm) << "fix " << f.p.x << "," << f.p.y << " truth " << t.x << "," << t.y;
    worst = std::max(worst, err);
    ready++;
  }
  ASSERT_EQ(ready, kFixes) << node.console();
  std::printf("%zu fixes over UDP, worst %.1f mm (%zu not ready)\n", ready, worst, notReady);
}

// The mobile's block (function 116) is read by the host over the API (read 0x0004: the
// record length, the layout byte 1, then sender, n + 8, the data and the arrival time)
// and streamed once as a user-payload datagram (the time, then the data).
TEST_F(OrbinodeUdpWorld, TheMobilesUserPayloadIsStreamedAndReadOverTheApi) {
  const qxsim::Bytes data = {1, 2, 3, 4, 5};
  ASSERT_TRUE(sim.ok("dev payload 20 0102030405"));
  qxsim::UdpStreamDatagram streamed;
  qxsim::Bytes d;
  const double end = qxtest::monotonicNow() + 5.0;
  bool found = false;
  while (!found && qxtest::monotonicNow() < end)
    found = listener.receive(&d, 500) && qxsim::parseUdpStreamDatagram(d, &streamed) && streamed.packetType == 0x4A;
  ASSERT_TRUE(found) << node.console();
  EXPECT_EQ(streamed.first, WalkScene::kMobile);
  ASSERT_EQ(streamed.payload.size(), 8 + data.size());
  EXPECT_EQ(qxsim::Bytes(streamed.payload.begin() + 8, streamed.payload.end()), data);

  const qxsim::Bytes a = api(41, qxsim::hostReadRequest(0xFF, 0x0004, 0, 0));
  ASSERT_GT(a.size(), 3u + 4u + 2u + data.size() + 8u) << node.console();
  const uint8_t* body = a.data() + 3;
  EXPECT_EQ(body[0], 2 + data.size() + 8) << "the record's length";
  EXPECT_EQ(body[3], 1);
  EXPECT_EQ(body[4], WalkScene::kMobile);
  EXPECT_EQ(body[5], data.size() + 8);
  EXPECT_EQ(qxsim::Bytes(body + 6, body + 6 + data.size()), data);
  // The time of arrival, the same the stream carried.
  EXPECT_EQ(qxsim::Bytes(body + 6 + data.size(), body + 6 + data.size() + 8),
            qxsim::Bytes(streamed.payload.begin(), streamed.payload.begin() + 8));
  // Read once: the next read finds the ring empty.
  const qxsim::Bytes again = api(42, qxsim::hostReadRequest(0xFF, 0x0004, 0, 0));
  ASSERT_GT(again.size(), 7u);
  EXPECT_EQ(again[3], 0);
}

class OrbinodeUdpWorldToDevices : public OrbinodeUdpWorld {
 protected:
  OrbinodeUdpWorldToDevices() { payloadsPerCycle = 2; }
};

// The host's block for the mobile, written over the API, goes out by radio after a time
// reset, and the simulated mobile reads the data out of the modem's frame.
TEST_F(OrbinodeUdpWorldToDevices, TheHostsUserPayloadReachesTheMobile) {
  const qxsim::Bytes ack = api(43, qxsim::hostWriteRequest(WalkScene::kMobile, 16, 0x0004, 0, 0, {0xA1, 0xA2, 0xA3}));
  ASSERT_GE(ack.size(), 2u) << node.console();
  EXPECT_EQ(ack[1], 0x10);
  EXPECT_TRUE(qxtest::waitUntil(
      [&] { return sim.command("dev 20 payloads").find(" a1 a2 a3\n") != std::string::npos; }, 5000))
      << sim.command("dev 20 payloads");
}

}  // namespace
