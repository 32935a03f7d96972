// The orbinode binary in the inverse system with its map handed over frozen in
// "map.bin": four owls at the corners of a 10 m square, each emitting on a frequency of
// its own (the one its ultrasound settings page gives), and two mobiles that hold the
// owls' positions, 20 walking a loop at 0.5 m/s and 21 standing still. Every device
// keeps the schedule the modem sent it, the time resets follow the computed cycle, the
// owls answer in their slots one after the other, and the millimetre position frames
// (0x0011) the board's UART carries are on the truth; a mobile that falls silent is
// streamed without data.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "protocols/stream_payloads.h"
#include "router/router_dev_com.h"
#include "soft_functions/cc_radio.h"
#include "sim/radio/sim_inverse.h"
#include "support/frozen_map_walk.h"
#include "support/text_words.h"

namespace {

using qxtest::WalkPoint;
using qxtest::WalkStreamFrame;

constexpr uint8_t kStill = 21;
const WalkPoint kStillAt{3000, 4000};
const unsigned kFrequencyHz[] = {19000, 25000, 31000, 37000};  // filter ids 0-3
constexpr uint8_t kInverseTimeReset = 113;
constexpr uint8_t kOwlAnswer = 0x72;
constexpr uint8_t kModeFrozen = 0x02;  // of the time reset's mode byte

using qxtest::words;

// A 32-byte ultrasound settings page whose first two bytes give the frequency.
std::string settingsPage(unsigned hz) {
  char head[8];
  std::snprintf(head, sizeof head, "%02x%02x", hz & 0xFFu, (hz >> 8) & 0xFFu);
  return head + std::string(60, '0');
}

class OrbinodeInverseFrozen : public qxtest::FrozenMapWalk {
 protected:
  void SetUp() override {
    std::ofstream(dir.file("sys_options")) << "1";
    mapMobiles = {kMobile, kStill};
    startWalk(streamMillimetrePositions, worldExtra());
  }
  void TearDown() override {
    if (node.running()) node.signal(SIGTERM);
    node.waitExit();
  }

  static std::string worldExtra() {
    std::ostringstream w;
    w << "dev add " << int(kStill) << " type " << int(kMobileType) << " announce\n";
    w << "measure place " << int(kStill) << " " << kStillAt.x << " " << kStillAt.y << " 0\n";
    for (uint8_t a : beacons()) {
      w << "dev " << int(a) << " page 0x0301 " << settingsPage(kFrequencyHz[a - 1]) << "\n";
      w << "inverse owl " << int(a) << " " << corner(a).x << " " << corner(a).y << " 0\n";
    }
    return w.str();
  }

  // The schedule a device keeps: kind, start, slot, cycles, cycle, slot index, checksum.
  std::vector<std::string> schedule(uint8_t address) {
    const std::vector<std::string> lines = sim.reportLines("inverse schedule " + std::to_string(address));
    return lines.empty() ? std::vector<std::string>() : words(lines[0]);
  }

  // Takes in the inverse time resets the board still holds, by on-air time.
  void noteTimeResets() {
    for (const qxtest::SimCapture& c : sim.captures(11)) {
      qxsim::Bytes p;
      std::string hex = c.payloadHex;
      hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
      qxsim::SimInverseTimeReset q;
      if (!qxsim::parseHex(hex, &p) || p.size() < 3 || p[0] != 0 || p.size() < 2u + p[1] || p[2] != kInverseTimeReset ||
          !qxsim::simDecodeInverseTimeReset(p.data() + 2, p[1], &q, nullptr))
        continue;
      if (timeResets.empty() || c.time > timeResets.back().first) timeResets.emplace_back(c.time, q);
    }
  }

  // Stream frames and time resets until done holds or timeoutMs has passed.
  void collect(const std::function<bool()>& done, int timeoutMs) {
    qxtest::waitUntil(
        [&] {
          const std::vector<WalkStreamFrame> fresh = newStreamFrames();
          streamFrames.insert(streamFrames.end(), fresh.begin(), fresh.end());
          noteTimeResets();  // after the frames: the cycle of each is in
          return done();
        },
        timeoutMs);
  }

  static bool isPositionOf(const WalkStreamFrame& f, uint8_t address) {
    long long a = 0;
    return f.line.rfind("position code=0x0011 ", 0) == 0 && f.field("addr", &a) && a == address;
  }
  static bool ready(const WalkStreamFrame& f) {
    long long flags = SPF_NOT_READY;
    return f.field("flags", &flags) && (flags & SPF_NOT_READY) == 0;
  }
  // The position frames of a mobile from index `from` of streamFrames on.
  std::vector<WalkStreamFrame> positionsOf(uint8_t address, size_t from) const {
    std::vector<WalkStreamFrame> out;
    for (size_t i = from; i < streamFrames.size(); i++)
      if (isPositionOf(streamFrames[i], address)) out.push_back(streamFrames[i]);
    return out;
  }
  size_t readyCount(uint8_t address, size_t from) const {
    const std::vector<WalkStreamFrame> p = positionsOf(address, from);
    return static_cast<size_t>(std::count_if(p.begin(), p.end(), ready));
  }

  // Past the load's unfreeze: both mobiles have a ready position. The index of the
  // first stream frame after that.
  size_t settle() {
    collect([&] { return readyCount(kMobile, 0) > 0 && readyCount(kStill, 0) > 0; }, 15000);
    EXPECT_GT(readyCount(kStill, 0), 0u) << node.console();
    return streamFrames.size();
  }

  // The cycle a mobile's frame comes from: its time reset, and when the mobile
  // measured, in its answer slot (its place in the answer list after its schedule's
  // start). Of the last two time resets before the frame the later one whose slot has
  // passed by then (a frame held back may go out after the next time reset).
  struct FrameCycle {
    double tTR = 0;
    const qxsim::SimInverseTimeReset* q = nullptr;
    double measuredAt = 0;
  };
  bool cycleOf(uint8_t mobile, double frameTime, FrameCycle* out) {
    auto last = std::upper_bound(timeResets.begin(), timeResets.end(), frameTime,
                                 [](double t, const auto& tr) { return t < tr.first; });
    for (int k = 0; k < 2 && last != timeResets.begin(); k++) {
      --last;
      const qxsim::SimInverseTimeReset& q = last->second;
      const auto at = std::find(q.answering.begin(), q.answering.end(), mobile);
      if (at == q.answering.end()) continue;
      const double measuredAt =
          last->first + (mobileStartX10us(mobile) + static_cast<double>(at - q.answering.begin()) * q.slotX10us) * 1e-5;
      if (measuredAt > frameTime) continue;
      *out = {last->first, &q, measuredAt};
      return true;
    }
    return false;
  }
  double mobileStartX10us(uint8_t mobile) {
    if (!mobileStart_.count(mobile)) {
      const std::vector<std::string> s = schedule(mobile);
      mobileStart_[mobile] = s.size() == 7u ? std::stod(s[1]) : NAN;
    }
    return mobileStart_[mobile];
  }

  // The owls in the order their answers (114) came, from the debug output's answer
  // bytes ("Process device answer \r" then "<address> <function> ...").
  std::vector<uint8_t> owlAnswersInOrder() {
    const std::string marker = "Process device answer \r";
    const std::string text = node.console();
    std::vector<uint8_t> owls;
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
      unsigned address = 0, function = 0;
      if (std::sscanf(text.c_str() + at + marker.size(), "%x %x", &address, &function) == 2 && function == kOwlAnswer)
        owls.push_back(static_cast<uint8_t>(address));
    }
    return owls;
  }

  std::vector<std::pair<double, qxsim::SimInverseTimeReset>> timeResets;

 private:
  std::map<uint8_t, double> mobileStart_;
};

// The time reset goes out once its period less the slot kept free before it (a 43-byte
// packet's air time and 13.2 ms) and its margin has passed on the sync timer.
uint32_t earlyByUs() { return ccRadioAirTimeUs(43, 500000, 0, 0, false) + 13200 + TIME_RESET_MARGIN_IA_US; }

TEST_F(OrbinodeInverseFrozen, DevicesKeepTheirSchedulesAndOwlsAnswerInTheirSlots) {
  settle();
  // Every device took and confirmed its schedule: the owls one cycle of four slots,
  // each carrying the same owls checksum; the mobiles the same map checksum.
  std::map<uint8_t, int> slotOf;
  std::vector<std::string> owlChecksums, mapChecksums;
  for (uint8_t a : beacons()) {
    const std::vector<std::string> s = schedule(a);
    ASSERT_EQ(s.size(), 7u) << int(a);
    EXPECT_EQ(s[0], "0") << "an owl schedule for " << int(a);
    EXPECT_EQ(s[3], "1") << "four owls share one cycle";
    slotOf[a] = std::stoi(s[5]);
    owlChecksums.push_back(s[6]);
  }
  std::vector<int> slots;
  for (const auto& e : slotOf) slots.push_back(e.second);
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3}));
  for (uint8_t m : {kMobile, kStill}) {
    const std::vector<std::string> s = schedule(m);
    ASSERT_EQ(s.size(), 7u) << int(m);
    EXPECT_EQ(s[0], "1") << "a mobile schedule for " << int(m);
    mapChecksums.push_back(s[6]);
  }
  EXPECT_EQ(std::count(owlChecksums.begin(), owlChecksums.end(), owlChecksums[0]), 4);
  EXPECT_EQ(mapChecksums[0], mapChecksums[1]);
  // The devices of "map.bin" had their ultrasound settings page read (an owl's gives
  // the frequency it emits on).
  for (uint8_t a : {uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}, kMobile, kStill}) {
    const std::vector<std::string> heard = sim.reportLines("dev " + std::to_string(a) + " heard");
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](const std::string& l) {
      const std::vector<std::string> w = words(l);
      return w.size() >= 3 && w[1] == "3" && w[2] == "0x0301";
    })) << int(a);
  }

  // The time resets of frozen cycles follow one another by the period they announce,
  // less what the modem keeps free before each; a gap of a wake-up or of an unfrozen
  // spell is left out.
  const size_t from = timeResets.size();
  collect([&] { return timeResets.size() >= from + 40; }, 15000);
  ASSERT_GE(timeResets.size(), from + 40);
  std::vector<double> gaps;
  double period = 0;
  for (size_t i = from + 1; i < timeResets.size(); ++i) {
    const qxsim::SimInverseTimeReset& q = timeResets[i - 1].second;
    period = q.nextWake * 1e-4;
    const double gap = timeResets[i].first - timeResets[i - 1].first;
    if ((q.mode & kModeFrozen) && gap < 1.5 * period) gaps.push_back(gap);
  }
  ASSERT_GE(gaps.size(), 30u);
  std::sort(gaps.begin(), gaps.end());
  const double due = period - earlyByUs() * 1e-6, median = gaps[gaps.size() / 2];
  std::printf("period %.1f ms, due after %.1f ms; %zu gaps: min %.1f, median %.1f, max %.1f ms\n", 1e3 * period,
              1e3 * due, gaps.size(), 1e3 * gaps.front(), 1e3 * median, 1e3 * gaps.back());
  EXPECT_NEAR(period, 0.170, 0.02) << "the computed cycle of a 10 m square with two mobiles";
  EXPECT_GE(median, due);
  EXPECT_LT(median, period);
  EXPECT_GE(gaps[gaps.size() / 10], due - 0.002) << "hardly any sooner";

  // No request and no time reset failed on any device.
  std::vector<qxtest::RadioCounters> counters;
  const std::vector<uint8_t> all = {1, 2, 3, 4, kMobile, kStill};
  ASSERT_TRUE(qxtest::readRadioCounters(dir, all, &counters));
  for (size_t i = 0; i < all.size(); i++) {
    EXPECT_GT(counters[i].requests, 0u) << int(all[i]);
    EXPECT_EQ(counters[i].fails, 0u) << int(all[i]);
  }

  // With debug output on each answer prints its bytes: the owls answer one after the
  // other in the order of their slots, cycle after cycle, and every answer is taken.
  ASSERT_TRUE(node.signal(SIGINT));
  ASSERT_TRUE(qxtest::waitUntil([&] { return owlAnswersInOrder().size() >= 80; }, 10000)) << node.console();
  const std::vector<uint8_t> owls = owlAnswersInOrder();
  std::map<uint8_t, int> answers;
  for (size_t i = 0; i < owls.size(); i++) {
    answers[owls[i]]++;
    if (i == 0) continue;
    EXPECT_EQ(slotOf[owls[i]], (slotOf[owls[i - 1]] + 1) % 4) << "answer " << i << " from " << int(owls[i]);
  }
  for (uint8_t a : beacons()) EXPECT_GE(answers[a], static_cast<int>(owls.size() / 4)) << int(a);
  EXPECT_EQ(qxtest::countOf(node.console(), "Result code: 3 \r\n"), 0u);
}

// Both mobiles' frames are ready in every frozen cycle and on the truth at the time
// they measured (their answer slot, about 118 ms after the time reset for the first);
// a frame is not ready only after an unfrozen cycle, whose time reset names one owl
// to emit, too few for a fix.
TEST_F(OrbinodeInverseFrozen, PositionFramesAreOnTheTruth) {
  const size_t from = settle();
  collect([&] { return readyCount(kMobile, from) >= 40 && readyCount(kStill, from) >= 40; }, 20000);
  for (uint8_t m : {kMobile, kStill}) {
    double sumSq = 0, worst = 0, worstAtTimeReset = 0;
    size_t n = 0, notReady = 0;
    for (const WalkStreamFrame& f : positionsOf(m, from)) {
      FrameCycle c;
      ASSERT_TRUE(cycleOf(m, f.time, &c)) << "listed in no cycle before it: " << f.line;
      if (!ready(f)) {
        EXPECT_FALSE(c.q->mode & kModeFrozen) << "no data after a frozen cycle: " << f.line;
        notReady++;
        continue;
      }
      WalkPoint p;
      ASSERT_TRUE(framePosition(f, &p)) << f.line;
      const double e = qxtest::walkDistance(p, m == kStill ? kStillAt : truth(m, c.measuredAt));
      sumSq += e * e;
      worst = std::max(worst, e);
      worstAtTimeReset = std::max(worstAtTimeReset, qxtest::walkDistance(p, m == kStill ? kStillAt : truth(m, c.tTR)));
      n++;
    }
    std::printf("mobile %d: %zu ready frames, %zu not ready: RMS %.1f mm, worst %.1f mm (%.1f mm against its place at "
                "the time reset)\n", m, n, notReady, std::sqrt(sumSq / n), worst, worstAtTimeReset);
    EXPECT_GE(n, 40u);
    EXPECT_LE(worst, 20.0) << int(m);
  }
}

// A mobile that falls silent misses its answer every cycle: each of its frames from
// then on goes out without data (its last place, not ready), while the other mobile's
// frames stay ready.
TEST_F(OrbinodeInverseFrozen, ASilentMobileIsStreamedWithoutData) {
  settle();
  ASSERT_TRUE(sim.ok("dev " + std::to_string(kStill) + " fault silent"));
  const size_t from = streamFrames.size();
  collect([&] { return positionsOf(kStill, from).size() >= 12; }, 15000);
  const std::vector<WalkStreamFrame> silent = positionsOf(kStill, from);
  ASSERT_GE(silent.size(), 12u) << "a frame every cycle";
  // The first may still carry the answer of the cycle before the fault.
  for (size_t i = 1; i < silent.size(); i++) {
    EXPECT_FALSE(ready(silent[i])) << silent[i].line;
    WalkPoint p;
    ASSERT_TRUE(framePosition(silent[i], &p)) << silent[i].line;
    EXPECT_LE(qxtest::walkDistance(p, kStillAt), 20.0) << "its last place: " << silent[i].line;
  }
  size_t walkingReady = 0, walkingFrozen = 0;
  for (const WalkStreamFrame& f : positionsOf(kMobile, from)) {
    FrameCycle c;
    if (!cycleOf(kMobile, f.time, &c) || !(c.q->mode & kModeFrozen)) continue;
    walkingFrozen++;
    if (ready(f)) walkingReady++;
  }
  EXPECT_GE(walkingFrozen, 10u);
  EXPECT_EQ(walkingReady, walkingFrozen);
}

}  // namespace
