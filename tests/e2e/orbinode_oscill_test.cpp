// The orbinode binary in oscilloscope mode during its live non-inverse cycle: the host
// reads the trace a simulated beacon heard of another one's sound, part by part, while
// the modem lets only the chosen transmitter transmit; 2 s after the host's last read
// the trace requests stop and the transmitters take turns again.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "sim/radio/sim_trace.h"
#include "support/orbinode_world.h"

namespace {

using qxsim::Bytes;

constexpr uint8_t kTx = 1;
constexpr uint8_t kRx = 2;  // 10 m from the transmitter
constexpr double kDistanceMm = 10000.0;
constexpr uint8_t kModeCode = 4;
constexpr uint16_t kShiftCm = 900;  // the pulse of 10 m at sample 100 with scale 1
constexpr uint8_t kParts = 8;
constexpr size_t kPartSize = 32;
constexpr uint8_t kTraceRequest = 'Z';
constexpr uint8_t kRefused = 3;

class OrbinodeOscill : public qxtest::OrbinodeWorld {
 protected:
  void SetUp() override {
    startWorld([this] { saveable_data_cflash.router_saveable2.oscill_skip_count = skipCount; });
    ASSERT_TRUE(waitForMobileFix());
    setShiftAndScale();
  }

  bool waitForMobileFix() {
    qxtest::PublishedFix f;
    return nextMobileFix(&f, 20000);
  }

  // The router record (0x5000) as read, with the oscilloscope's shift and scale byte.
  void setShiftAndScale() {
    std::vector<uint8_t> r = host({"read", "255", "0x5000"});
    ASSERT_GE(r.size(), 3u + 25u);
    std::vector<uint8_t> data(r.begin() + 3, r.end());
    data[22] = kShiftCm & 0xFF;
    data[23] = kShiftCm >> 8;
    data[24] = 0;  // scale less one
    EXPECT_EQ(host({"write", "255", "0x5000", "0", qxsim::toHex(data)}),
              std::vector<uint8_t>({0xFF, 0x10, 0x00, 0x50, 0x00, 0x00}));
  }

  // One trace read of part p: the answer without its CRC.
  std::vector<uint8_t> readPart(uint8_t p) {
    char code[8];
    std::snprintf(code, sizeof code, "0x03%02X", p << 4 | kModeCode);
    return host({"read", std::to_string(kRx), code, "0", std::to_string(kTx)});
  }
  static bool refused(const std::vector<uint8_t>& a) { return a.size() == 3 && a[1] == 0x83 && a[2] == kRefused; }

  struct Trace {
    Bytes samples, extras, stages;
  };
  bool readTrace(Trace* t) {
    for (uint8_t p = 0; p < kParts; p++) {
      const std::vector<uint8_t> a = readPart(p);
      if (a.size() < 3 + kPartSize + 2 || a[1] != 3) return false;
      t->samples.insert(t->samples.end(), a.begin() + 3, a.begin() + 3 + kPartSize);
      t->extras.push_back(a[3 + kPartSize]);
      t->stages.push_back(a[4 + kPartSize]);
    }
    return true;
  }
  // Once the mode is on, the first trace that comes.
  bool firstTrace(Trace* t) {
    return qxtest::waitUntil(
        [&] {
          *t = Trace();
          return readTrace(t);
        },
        10000);
  }

  static qxsim::SimTraceRequest expectedRequest() {
    qxsim::SimTraceRequest q;
    q.modeCode = kModeCode;
    q.transmitter = kTx;
    q.shiftCm = kShiftCm;
    q.scale = 1;
    return q;
  }

  // When the modem handed the board a trace request for the receiver, as far as the
  // board still keeps its captures; collectTraceRequests() keeps them all.
  std::vector<double> traceRequests() {
    std::vector<double> out;
    for (const TimedPayload& c : timedPayloads(11))
      if (c.bytes.size() > 2 && c.bytes[0] == kRx && c.bytes[2] == kTraceRequest) out.push_back(c.t);
    return out;
  }
  void collectTraceRequests() {
    for (double t : traceRequests()) traceRequests_.insert(t);
  }
  std::set<double> traceRequests_;
  uint8_t skipCount = 0;  // every time reset of the mode measures
};

TEST_F(OrbinodeOscill, TheHostReadsTheReceiversTraceWhileOnlyTheChosenTransmitterTransmits) {
  const double start = qxtest::monotonicNow();
  EXPECT_TRUE(refused(readPart(0))) << "no trace yet: error 3, and the mode starts";
  Trace t;
  ASSERT_TRUE(firstTrace(&t)) << node.console();
  EXPECT_EQ(t.samples, qxsim::simTraceSamples(expectedRequest(), kDistanceMm));
  EXPECT_EQ(t.samples[100], qxsim::kTracePulse);
  // Bytes 35: the receiver's shift low and high bytes as it echoed them, then the saved
  // mask low byte of a whole trace.
  EXPECT_EQ(t.extras[0], kShiftCm & 0xFF);
  EXPECT_EQ(t.extras[1], kShiftCm >> 8);
  EXPECT_EQ(t.extras[2], 0);
  // Byte 36: the receiver's stage byte, one per trace.
  EXPECT_EQ(std::count(t.stages.begin(), t.stages.end(), t.stages[0]), kParts);
  // A few more reads keep the mode on.
  for (int i = 0; i < 4; i++) {
    qxtest::sleepMs(300);
    EXPECT_EQ(readPart(0).size(), 3 + kPartSize + 2 + 0u);
    collectTimeResets();
    collectTraceRequests();
  }
  const double lastRead = qxtest::monotonicNow();
  for (int i = 0; i < 25; i++) {
    qxtest::sleepMs(200);
    collectTimeResets();
    collectTraceRequests();
  }
  std::set<uint8_t> during, after;
  std::string seen;
  for (const auto& r : collectTimeResets()) {
    if (r.first > start + 1.0 && r.first < lastRead) during.insert(r.second);
    if (r.first > lastRead + 2.5) after.insert(r.second);
    seen += std::to_string(r.first - lastRead) + " " + std::to_string(r.second) + "\n";
  }
  EXPECT_EQ(during, std::set<uint8_t>({kTx})) << "every time reset of the mode names the chosen transmitter\n" << seen;
  // The frozen map tracks: its mobile alone transmits once the mode is over.
  EXPECT_EQ(after, std::set<uint8_t>({qxtest::WalkScene::kMobile})) << "the cycle's own transmitters again\n" << seen;
  ASSERT_FALSE(traceRequests_.empty());
  for (double z : traceRequests_) EXPECT_LT(z, lastRead + 2.5) << "a trace request after the mode ended";
}

// A receiver that never sends part 3: the trace reads with part 3 empty and the saved
// mask showing it missing.
TEST_F(OrbinodeOscill, APartTheReceiverNeverSendsReadsEmptyAndShowsInTheMask) {
  constexpr uint8_t kLost = 3;
  ASSERT_TRUE(sim.ok("dev " + std::to_string(kRx) + " trace lose " + std::to_string(kLost)));
  readPart(0);
  Trace t;
  ASSERT_TRUE(firstTrace(&t)) << node.console();
  Bytes expected = qxsim::simTraceSamples(expectedRequest(), kDistanceMm);
  std::fill(expected.begin() + kLost * kPartSize, expected.begin() + (kLost + 1) * kPartSize, 0);
  EXPECT_EQ(t.samples, expected);
  EXPECT_EQ(t.extras[2], 1u << kLost) << "saved mask low byte";
}

// With the factory settings the mode is partial: every second time reset measures,
// with the chosen transmitter, and the others keep the cycle's own, the mobile's; none
// falls back to the modem's own.
class OrbinodeOscillPartial : public OrbinodeOscill {
 protected:
  OrbinodeOscillPartial() { skipCount = 1; }
};

TEST_F(OrbinodeOscillPartial, TheChosenTransmitterAndTheMobileTakeTurns) {
  readPart(0);
  Trace t;
  ASSERT_TRUE(firstTrace(&t)) << node.console();
  EXPECT_EQ(t.samples, qxsim::simTraceSamples(expectedRequest(), kDistanceMm));
  const double from = qxtest::monotonicNow();
  for (int i = 0; i < 10; i++) {
    qxtest::sleepMs(300);
    readPart(0);
    collectTimeResets();
  }
  const double to = qxtest::monotonicNow();
  std::vector<uint8_t> named;
  for (const auto& r : collectTimeResets())
    if (r.first > from && r.first < to) named.push_back(r.second);
  ASSERT_GE(named.size(), 4u) << qxsim::toHex(named);
  EXPECT_EQ(std::count(named.begin(), named.end(), 0), 0) << qxsim::toHex(named);
  EXPECT_GT(std::count(named.begin(), named.end(), kTx), 0) << qxsim::toHex(named);
  EXPECT_GT(std::count(named.begin(), named.end(), qxtest::WalkScene::kMobile), 0) << qxsim::toHex(named);
}

}  // namespace
