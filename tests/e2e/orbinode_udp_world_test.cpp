// The orbinode binary on the LAN positioning the simulated mobile walking among the
// beacons of a frozen map: its fixes come to the stream's loopback listener as position
// datagrams, each close to where the mobile truly was when it last transmitted.
#include <cstdio>
#include <sstream>
#include <string>

#include "sim/host/host_udp.h"
#include "sim/stream/stream_decoder.h"
#include "support/orbinode_world.h"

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
    ASSERT_TRUE(listener.ok());
    network = true;
    bootFiles.push_back({"stream_options", "udp_destination_ip=127.0.0.1\nudp_destination_port=" +
                                               std::to_string(listener.port()) + "\n"});
    startWorld();
    ASSERT_TRUE(node.waitFor("UDP opened: address= 127.0.0.1", 10000)) << node.console();
  }

  qxsim::UdpEndpoint listener;
};

TEST_F(OrbinodeUdpWorld, TheWalkingMobilesFixesComeAsDatagramsCloseToTheTruth) {
  size_t ready = 0, notReadyBefore = 0;
  double worst = 0;
  qxsim::Bytes d;
  const double end = qxtest::monotonicNow() + 30.0;
  while (ready < kFixes && qxtest::monotonicNow() < end) {
    StreamFix f;
    if (!listener.receive(&d, 500) || !positionOf(d, &f) || f.address != WalkScene::kMobile) continue;
    if (!f.ready) {
      EXPECT_EQ(ready, 0u) << "a fix that is not ready after a ready one";
      notReadyBefore++;
      continue;
    }
    const WorldPoint t = truthMeasuredBefore(qxtest::monotonicNow());
    const double err = qxtest::planarDistance(f.p, t);
    EXPECT_LE(err, kToleranceMm) << "fix " << f.p.x << "," << f.p.y << " truth " << t.x << "," << t.y;
    worst = std::max(worst, err);
    ready++;
  }
  ASSERT_EQ(ready, kFixes) << node.console();
  std::printf("%zu fixes over UDP, worst %.1f mm (%zu not ready before)\n", ready, worst, notReadyBefore);
}

}  // namespace
