// The orbinode binary with multi-frequency mode on against the simulated motherboard
// program: a "map.bin" of the four beacons at their true places, its submap frozen or
// not, a "settings.bin" with multi-frequency mode and the host's frozen bit on, and
// three mobiles on 19000, 25000 and 31000 Hz that join and walk loops of their own.
// Without the whole map frozen every cycle stays single-frequency: one transmitter,
// the eight-byte list. With it, the three emit and are positioned in the same cycles;
// in total emission every awake mobile every cycle; six mobiles on six frequencies get
// their last items in the receivers' continuation frames. No radio request fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "map/submap.h"
#include "router/router.h"
#include "sim/radio/sim_measure.h"
#include "soft_functions/map_file_codec.h"
#include "support/host_radio_counters.h"
#include "support/orbinode_process.h"
#include "support/settings_file.h"
#include "support/sim_world_reads.h"
#include "support/temp_dir.h"

namespace {

using Bytes = qxsim::Bytes;

// Radio address 1, 500 kbit/s, as scripts/run.sh sets it.
const char* const kRadio = "01010200000220a10700000000000000000000000000";

constexpr int32_t kSide = 10000;
const Vector3int kCorners[] = {{0, 0, 0}, {kSide, 0, 0}, {kSide, kSide, 0}, {0, kSide, 0}};
const uint16_t kHz[] = {19000, 25000, 31000, 37000, 45000, 22000};
constexpr uint8_t kThree = 3, kSix = 6;
constexpr uint8_t kFirstMobile = 20;
constexpr uint8_t kFirstBeacon = 1;

struct Errors {
  size_t fixes = 0;
  double worst = 0, sumSq = 0;
  double rms() const { return fixes ? std::sqrt(sumSq / static_cast<double>(fixes)) : 0.0; }
  void add(double e) {
    fixes++;
    sumSq += e * e;
    worst = std::max(worst, e);
  }
};

// A device's own id, so that the modem can tell the devices apart.
std::string cpu(int address) {
  char id[32];
  std::snprintf(id, sizeof id, " cpu 0000000000000000000000%02x", address);
  return id;
}

// The world: the beacons at the corners, the first `mobiles` each with its frequency
// in its ultrasound settings page and a loop of its own inside the square, 10 mm noise.
std::string world(uint8_t mobiles) {
  std::ostringstream w;
  for (uint8_t i = 0; i < 4; ++i) w << "dev add " << int(kFirstBeacon + i) << " type 22 announce" << cpu(kFirstBeacon + i) << "\n";
  for (uint8_t k = 0; k < mobiles; ++k) {
    const int a = kFirstMobile + k;
    char page[80];
    std::snprintf(page, sizeof page, "%02x%02x", kHz[k] & 0xFF, kHz[k] >> 8);
    w << "dev add " << a << " type 23 announce" << cpu(a) << "\n"
      << "dev " << a << " page 0x0301 " << page << std::string(60, '0') << "\n";
  }
  for (uint8_t i = 0; i < 4; ++i)
    w << "measure place " << int(kFirstBeacon + i) << " " << kCorners[i].x << " " << kCorners[i].y << " 0\n";
  for (uint8_t k = 0; k < mobiles; ++k) {
    const int lo = 2000 + 1000 * (k % 3) + 250 * (k / 3), hi = 8000 - 500 * (k % 3) - 250 * (k / 3);
    w << "measure path " << int(kFirstMobile + k) << " 400 " << lo << " " << lo << " 0 " << hi << " " << lo << " 0 "
      << hi << " " << hi << " 0 " << lo << " " << hi << " 0\n";
  }
  w << "measure noise 10 7\n";
  return w.str();
}

// "map.bin" as the modem writes it: submap 0 of the four beacons at their places, its
// service area the square and a little more; frozen when asked.
std::vector<uint8_t> mapFile(bool frozen) {
  MapFileContent c;
  c.stationaryBeacons4TrackingCount = 4;
  MapFileSubmap s;
  s.id = 0;
  s.controlWord = frozen ? SM_CW_FROZEN : 0;
  s.numPoints = 4;
  const PolygonPoint area[] = {{-100, -100}, {1100, -100}, {1100, 1100}, {-100, 1100}};
  std::copy(area, area + 4, s.points);
  for (uint8_t i = 0; i < 4; ++i) {
    s.members[i].address = static_cast<uint8_t>(kFirstBeacon + i);
    s.firstBeacons[i] = static_cast<uint8_t>(kFirstBeacon + i);
  }
  c.submaps.push_back(s);
  MapFileDevice modem;
  modem.adr = 0;
  modem.version[3] = 24;
  c.devices.push_back(modem);
  for (uint8_t i = 0; i < 4; ++i) {
    MapFileDevice d;
    d.fileIndex = static_cast<uint8_t>(i + 1);
    d.adr = static_cast<uint8_t>(kFirstBeacon + i);
    d.version[3] = 22;
    d.pos = kCorners[i];
    d.flags = 0x03 | MAP_FILE_DEV_POS_FIXED;
    c.devices.push_back(d);
  }
  return mapFileEncode(c);
}

class OrbinodeMultiFrequency : public ::testing::Test {
 protected:
  // Writes the files and starts both programs, the submap frozen or not, total
  // emission on or not.
  void start(bool frozen, uint8_t mobiles = kThree, bool totalEmission = false) {
    mobiles_ = mobiles;
    std::ofstream(dir.file("world")) << world(mobiles);
    const std::vector<uint8_t> map = mapFile(frozen);
    std::ofstream(dir.file("map.bin"), std::ios::binary).write(reinterpret_cast<const char*>(map.data()),
                                                                static_cast<std::streamsize>(map.size()));
    qxtest::writeSettingsFile(dir.file("settings.bin"), [totalEmission] {
      saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 1;
      saveable_data_cflash.router_saveable.controlWord |= RCW_MULTI_FREQUENCY | RCW_MAP_FROZEN;
      if (totalEmission) saveable_data_cflash.mode_saveable.mode_b12 |= kTotalEmissionMode;
    });
    ASSERT_TRUE(sim.start(dir.path(), "", dir.file("world")));
    ASSERT_TRUE(sim.setBoard(kRadio));
    ASSERT_TRUE(node.start(dir.path(), &sim));
    ASSERT_TRUE(node.waitStarted()) << node.console();
  }

  // The time resets the modem broadcast, with each capture's time.
  std::vector<std::pair<double, qxsim::SimTimeReset>> timeResets() { return qxtest::capturedTimeResets(sim); }

  uint8_t mobile(uint8_t k) const { return static_cast<uint8_t>(kFirstMobile + k); }

  // Each mobile's fixes published after a measuring multi-frequency cycle that it took
  // part in, the error of each against where the mobile truly was when the cycle's
  // time reset went on air; until every mobile has `each` fixes after the first few.
  // False when that took longer than timeoutMs.
  bool collectFixes(size_t each, int timeoutMs) {
    constexpr size_t kSettleFixes = 2;
    std::map<uint8_t, double> lastPublished;
    return qxtest::waitUntil(
        [&] {
          noteCycles();
          bool all = true;
          for (uint8_t k = 0; k < mobiles_; ++k) {
            const uint8_t a = mobile(k);
            qxtest::WalkPublished p;
            double at = 0;
            if (qxtest::simPublished(sim, a, &p) && p.t != lastPublished[a]) {
              lastPublished[a] = p.t;
              if (noteFix(a, p, &at) && fixCycles[a].size() > kSettleFixes)
                errors[a].add(qxtest::walkDistance(p.p, qxtest::simTruth(sim, a, at)));
            }
            all = all && errors[a].fixes >= each;
          }
          return all;
        },
        timeoutMs);
  }

  // Each mobile within the single-frequency tolerance.
  void expectEachWithinTolerance() {
    for (uint8_t k = 0; k < mobiles_; ++k) {
      const uint8_t a = mobile(k);
      std::printf("mobile %d on %d Hz: %zu fixes, RMS %.1f mm, worst %.1f mm\n", a, kHz[k], errors[a].fixes,
                  errors[a].rms(), errors[a].worst);
      EXPECT_LE(errors[a].rms(), 25.0) << "mobile " << int(a);
    }
  }

  // No beacon and no mobile failed a radio request.
  void expectNoRadioFailure() {
    std::vector<uint8_t> devices;
    for (uint8_t i = 0; i < 4; ++i) devices.push_back(static_cast<uint8_t>(kFirstBeacon + i));
    for (uint8_t k = 0; k < mobiles_; ++k) devices.push_back(mobile(k));
    qxtest::expectNoRadioFailure(dir, devices);
  }

  // The measuring multi-frequency cycles whose time resets fell from the mobile's first
  // fix's to its last one's.
  size_t cyclesSpanned(uint8_t a) const {
    const std::vector<double>& f = fixCycles.at(a);
    return static_cast<size_t>(std::count_if(cycles.begin(), cycles.end(), [&](const auto& c) {
      return !f.empty() && c.first >= f.front() && c.first <= f.back();
    }));
  }

  static constexpr uint8_t kTotalEmissionMode = 0x40;

  std::vector<std::pair<double, qxsim::SimTimeReset>> cycles;  // measuring multi-frequency ones, rising
  std::map<uint8_t, std::vector<double>> fixCycles;            // each mobile's fixes by their cycle's time
  std::map<uint8_t, Errors> errors;

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;

 private:
  void noteCycles() {
    for (const auto& r : timeResets())
      if (r.second.multiFrequency() && !r.second.unfrozen() && (cycles.empty() || r.first > cycles.back().first))
        cycles.push_back(r);
  }

  // The fix counts when the last measuring cycle before it had the mobile emit: named
  // in its list, or any awake mobile in total emission.
  bool noteFix(uint8_t a, const qxtest::WalkPublished& p, double* at) {
    const std::pair<double, qxsim::SimTimeReset>* last = nullptr;
    for (const auto& c : cycles)
      if (c.first <= p.t) last = &c;
    if (!last) return false;
    const Bytes& tx = last->second.transmitters;
    if (!last->second.totalEmission() && std::find(tx.begin(), tx.end(), a) == tx.end()) return false;
    if (!fixCycles[a].empty() && fixCycles[a].back() == last->first) return false;  // one fix a cycle
    fixCycles[a].push_back(last->first);
    *at = last->first;
    return true;
  }

  uint8_t mobiles_ = kThree;
};

TEST_F(OrbinodeMultiFrequency, WithoutAFrozenMapTheCyclesStaySingleFrequency) {
  start(false);
  // Wait until each mobile has transmitted in a frozen cycle of its own (the first
  // cycles after the start are unfrozen ones).
  std::vector<std::pair<double, qxsim::SimTimeReset>> resets;
  const bool all = qxtest::waitUntil(
      [&] {
        resets = timeResets();
        for (uint8_t k = 0; k < 3; ++k) {
          const uint8_t a = static_cast<uint8_t>(kFirstMobile + k);
          if (std::none_of(resets.begin(), resets.end(),
                           [&](const auto& r) { return r.second.transmitter == a && !r.second.unfrozen(); }))
            return false;
        }
        return true;
      },
      30000);
  ASSERT_TRUE(all) << node.console();
  for (const auto& r : resets) {
    EXPECT_FALSE(r.second.multiFrequency());
    EXPECT_EQ(r.second.listLen, 8);
  }
}

// Three mobiles joined by their announcements on a frozen map: each multi-frequency
// cycle names all three as its transmitters, and every fix the modem publishes for a
// mobile after such a cycle lies within 25 mm RMS of where the mobile truly was when
// the cycle's time reset went on air.
TEST_F(OrbinodeMultiFrequency, WithTheWholeMapFrozenThreeMobilesArePositionedInTheSameCycles) {
  start(true);
  constexpr size_t kFixesEach = 12;
  ASSERT_TRUE(collectFixes(kFixesEach, 35000)) << node.console();
  for (const auto& c : cycles) {
    Bytes tx = c.second.transmitters;
    std::sort(tx.begin(), tx.end());
    EXPECT_EQ(tx, (Bytes{kFirstMobile, kFirstMobile + 1, kFirstMobile + 2})) << "cycle at " << c.first;
  }
  expectEachWithinTolerance();
  // The same cycles positioned all three: some cycle's time holds a fix of each.
  const size_t shared = static_cast<size_t>(std::count_if(
      fixCycles[kFirstMobile].begin(), fixCycles[kFirstMobile].end(), [&](double t) {
        for (uint8_t k = 1; k < kThree; ++k) {
          const std::vector<double>& other = fixCycles[mobile(k)];
          if (std::find(other.begin(), other.end(), t) == other.end()) return false;
        }
        return true;
      }));
  EXPECT_GE(shared, kFixesEach / 2);
  expectNoRadioFailure();
}

// Total emission on in "settings.bin": the time resets say so in their mode byte, and
// every mobile (all awake) gets a fix from each measuring cycle from its first fix on.
// A cycle the polling missed may go uncounted, hence the few percent of slack.
TEST_F(OrbinodeMultiFrequency, InTotalEmissionEveryAwakeMobileIsPositionedEveryCycle) {
  start(true, kThree, true);
  ASSERT_TRUE(collectFixes(15, 35000)) << node.console();
  ASSERT_FALSE(cycles.empty());
  for (const auto& c : cycles) EXPECT_TRUE(c.second.totalEmission()) << "cycle at " << c.first;
  for (uint8_t k = 0; k < kThree; ++k) {
    const uint8_t a = mobile(k);
    std::printf("mobile %d: fixes from %zu of %zu cycles\n", a, fixCycles[a].size(), cyclesSpanned(a));
    EXPECT_GE(fixCycles[a].size() * 100, cyclesSpanned(a) * 95) << "mobile " << int(a);
  }
  expectEachWithinTolerance();
  expectNoRadioFailure();
}

// Six mobiles on six frequencies: a receiver's first answer holds five items, so the
// sixth frequency's distances come only in the continuation frames; every mobile is
// positioned within the tolerance, and the receivers' slots leave room for both frames.
TEST_F(OrbinodeMultiFrequency, SixMobilesOnSixFrequenciesAreAllPositioned) {
  start(true, kSix);
  ASSERT_TRUE(collectFixes(8, 35000)) << node.console();
  const auto six = std::find_if(cycles.begin(), cycles.end(), [](const auto& c) { return c.second.transmitters.size() == kSix; });
  ASSERT_NE(six, cycles.end());
  EXPECT_EQ(six->second.slotX10us, 980);  // against 470 for five frequencies and fewer
  expectEachWithinTolerance();
  expectNoRadioFailure();
}

}  // namespace
