// The multi-device update through the real orbinode: the simulated host sends the init,
// every packet and the end over USB, reads the status after each round and resends the
// packets of the blocks still missing, while the simulated devices of the radio world
// keep what they hear. Three devices of the product (one losing a tenth of the packets,
// one that never answers) and one of another product.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/host/host_frame.h"
#include "sim/host/sim_host.h"
#include "sim/mboard/sim_control_client.h"
#include "sim/mboard/sim_motherboard.h"
#include "support/orbinode_process.h"
#include "support/temp_dir.h"

namespace {

using qxsim::Bytes;
using qxsim::HostAnswer;

constexpr uint8_t kType = 22;
constexpr uint16_t kPackets = 300;  // two blocks, the last one partial
constexpr uint16_t kFwCode = 0xFA20, kStatusCode = 0xFA08;
constexpr size_t kCommandSize = 128;
constexpr uint8_t kClean = 5, kLossy = 6, kSilent = 7, kOther = 8;
const char* const kWorld =
    "dev add 5 type 22 version 6.4.1 cpu 0a0b0c0d0e0f101112131405 announce\n"
    "dev add 6 type 22 version 6.4.1 cpu 0a0b0c0d0e0f101112131406 announce\n"
    "dev add 7 type 22 version 6.4.1 cpu 0a0b0c0d0e0f101112131407 announce\n"
    "dev add 8 type 30 version 6.4.1 cpu 0a0b0c0d0e0f101112131408 announce\n";

class FwUpdateMultiE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir.file("world")) << kWorld;
    ASSERT_TRUE(sim.start(dir.path(), "", dir.file("world")));
    // 250000 bit/s: the link pauses for each packet's air time.
    ASSERT_TRUE(sim.ok("set radio 01010200000290d00300000000000000000000000000"));
    ASSERT_TRUE(sim.ok("set voltage 3300"));
    ASSERT_TRUE(client.connect(dir.file("mb.ctl"), 5000));
    image.resize(static_cast<size_t>(kPackets) * 32);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + i / 256);
  }
  void TearDown() override {
    if (node.running()) node.signal(SIGTERM);
    node.waitExit();
  }

  std::vector<HostAnswer> ask(const Bytes& request, double timeoutSec = 2.0) {
    std::vector<HostAnswer> got;
    host.request(qxsim::HOST_ROAD_USB, {}, request, 1, timeoutSec, &got);
    return got;
  }
  // The device's CPU id is known once its buffered versions record carries it.
  bool learnt(uint8_t address) {
    const std::vector<HostAnswer> a = ask(qxsim::hostReadRequest(address, 0xFE01, 2));
    // [address][3][count][8-byte record][12-byte CPU id]...
    return !a.empty() && a[0].bytes.size() > 13 && a[0].bytes[1] == 3 && a[0].bytes[11] == 0x0A &&
           a[0].bytes[12] == 0x0B;
  }
  // One 0xFA20 command; true when acknowledged.
  bool fwCommand(uint8_t id, const Bytes& data) {
    Bytes d(kCommandSize, 0);
    d[0] = id;
    for (size_t i = 0; i < data.size() && i + 1 < kCommandSize; ++i) d[i + 1] = data[i];
    const std::vector<HostAnswer> a = ask(qxsim::hostWriteRequest(255, 16, kFwCode, 0, 0, d));
    return !a.empty() && a[0].bytes.size() >= 2 && a[0].bytes[1] == 16;
  }
  bool sendBlocks(uint32_t mask) {
    for (uint16_t i = 0; i < kPackets; ++i) {
      if (!((mask >> (i / 256)) & 1u)) continue;
      Bytes d(35, 0);
      std::copy(image.begin() + i * 32, image.begin() + (i + 1) * 32, d.begin() + 1);
      d[33] = static_cast<uint8_t>(i);
      d[34] = static_cast<uint8_t>(i >> 8);
      if (!fwCommand(2, d)) return false;
    }
    return true;
  }
  // The 128 status bytes (empty when no answer).
  Bytes status() {
    const std::vector<HostAnswer> a = ask(qxsim::hostReadRequest(255, kStatusCode, 0));
    if (a.empty() || a[0].bytes.size() != 3 + kCommandSize + 2) return {};
    return Bytes(a[0].bytes.begin() + 3, a[0].bytes.end() - 2);
  }
  Bytes waitRoundEnd(int timeoutMs) {
    Bytes s;
    qxtest::waitUntil(
        [&] {
          s = status();
          return !s.empty() && s[76] != 2;
        },
        timeoutMs);
    return s;
  }
  static uint8_t deviceStatus(const Bytes& s, uint8_t a) { return (s[12 + a / 4] >> (2 * (a % 4))) & 3; }
  static uint32_t finished(const Bytes& s) { return s[0] | s[1] << 8 | s[2] << 16 | static_cast<uint32_t>(s[3]) << 24; }
  Bytes heldImage(uint8_t address) {
    Bytes all;
    for (size_t at = 0; at < image.size(); at += 1024) {
      Bytes part;
      const std::vector<std::string> lines =
          sim.reportLines("dev " + std::to_string(address) + " fw image " + std::to_string(at) + " 1024");
      if (lines.empty() || !qxsim::parseHex(lines[0], &part)) return {};
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
  qxsim::SimControlClient client;
  qxsim::MbControlTransport transport{client};
  qxsim::SimHost host{transport};
  Bytes image;
};

TEST_F(FwUpdateMultiE2e, EveryAnsweringDeviceOfTheProductEndsWithTheImage) {
  ASSERT_TRUE(node.start(dir.path(), &sim));
  ASSERT_TRUE(node.waitStarted()) << node.console();
  for (uint8_t a : {kClean, kLossy, kSilent, kOther})
    ASSERT_TRUE(qxtest::waitUntil([&] { return learnt(a); }, 15000)) << int(a) << node.console();
  ASSERT_TRUE(sim.ok("dev 6 fw loss 10"));
  ASSERT_TRUE(sim.ok("dev 7 fault silent"));
  ASSERT_TRUE(sim.ok("clear"));

  ASSERT_TRUE(fwCommand(1, {kType, kPackets & 0xFF, kPackets >> 8}));
  Bytes s = status();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(deviceStatus(s, kOther), 0) << "another product takes no part";
  for (uint8_t a : {kClean, kLossy, kSilent}) EXPECT_EQ(deviceStatus(s, a), 1) << int(a);

  uint32_t missing = 3;
  int rounds = 0;
  bool silentHeld = false;
  for (; rounds < 8; ++rounds) {
    ASSERT_TRUE(sendBlocks(missing)) << node.console();
    ASSERT_TRUE(fwCommand(3, {}));
    s = waitRoundEnd(rounds == 0 ? 6000 : 15000);
    ASSERT_FALSE(s.empty());
    if (rounds == 0) {
      silentHeld = s[76] == 2;
      // The silent device's status requests are retried: once it answers again, the
      // round it held ends.
      ASSERT_TRUE(sim.ok("dev 7 fault none"));
      s = waitRoundEnd(20000);
      ASSERT_FALSE(s.empty());
      EXPECT_EQ(deviceStatus(s, kClean), 2) << "the clean device had every block after one round";
      EXPECT_NE(deviceStatus(s, kLossy), 2) << "the lossy device missed packets";
    }
    ASSERT_NE(s[76], 2) << node.console();
    if (s[76] != 1) break;
    missing = 3u & ~finished(s);
  }
  EXPECT_TRUE(silentHeld) << "the silent device held the first round";
  EXPECT_EQ(s[76], 3) << node.console();
  EXPECT_EQ(finished(s) & 3u, 3u);
  EXPECT_GE(rounds, 1) << "the lossy device completed in a later round";
  const std::vector<std::string> lossy = sim.reportLines("dev 6 fw");
  ASSERT_FALSE(lossy.empty());
  EXPECT_EQ(lossy[0].find(" lost 0 "), std::string::npos) << lossy[0];
  EXPECT_EQ(deviceStatus(s, kOther), 0);
  for (uint8_t a : {kClean, kLossy, kSilent}) EXPECT_EQ(heldImage(a), image) << int(a);
  const std::vector<std::string> other = sim.reportLines("dev 8 fw");
  ASSERT_FALSE(other.empty());
  EXPECT_NE(other[0].find(" held 0 "), std::string::npos) << other[0];

  // The radio during the update: the firmware-updating broadcast every 2 s, and no time
  // reset within 3 s of a packet; once the hold has lapsed the cycle goes on.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  double lastPacket = -1e9, lastMessage = -1e9;
  int messages = 0;
  bool resetAfterHold = false;
  // "radio": one "<time> <cmd> <address> <flags> <data hex>" line per frame on air.
  for (const std::string& line : sim.reportLines("radio")) {
    std::istringstream in(line);
    double time = 0;
    int cmd = 0, address = 0, flags = 0;
    std::string hex, w;
    in >> time >> cmd >> address >> flags;
    while (in >> w) hex += w;
    Bytes data;
    if (!qxsim::parseHex(hex, &data) || data.empty()) continue;
    if (data[0] == 118) lastPacket = time;
    if (data[0] == 103 && data.size() > 1 && data[1] == 2) {
      if (messages++ > 0 && time - lastPacket < 3.0) {
        EXPECT_NEAR(time - lastMessage, 2.0, 0.3);
      }
      lastMessage = time;
    }
    if (cmd == 11 && (flags & 0x01)) {
      EXPECT_GT(time - lastPacket, 3.0) << "a time reset in the hold";
      resetAfterHold = resetAfterHold || lastPacket > 0;
    }
  }
  EXPECT_GE(messages, 2);
  EXPECT_TRUE(resetAfterHold) << node.console();
}

}  // namespace
