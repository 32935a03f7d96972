// The orbinode binary with multi-frequency mode on against the simulated motherboard
// program: a "map.bin" of the four beacons at their true places, its submap frozen or
// not, a "settings.bin" with multi-frequency mode and the host's frozen bit on, and
// three mobiles on 19000, 25000 and 31000 Hz that join and walk loops of their own.
// Without the whole map frozen every cycle stays single-frequency: one transmitter,
// the eight-byte list. With it, the three emit and are positioned in the same cycles.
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
const uint16_t kHz[] = {19000, 25000, 31000};
constexpr uint8_t kFirstMobile = 20;
constexpr uint8_t kFirstBeacon = 1;
constexpr int kTimeResetFunction = 81;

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

// The world: the beacons at the corners, each mobile with its frequency in its
// ultrasound settings page and a loop of its own inside the square, 10 mm noise.
std::string world() {
  std::ostringstream w;
  for (uint8_t i = 0; i < 4; ++i) w << "dev add " << int(kFirstBeacon + i) << " type 22 announce" << cpu(kFirstBeacon + i) << "\n";
  for (uint8_t k = 0; k < 3; ++k) {
    const int a = kFirstMobile + k;
    char page[80];
    std::snprintf(page, sizeof page, "%02x%02x", kHz[k] & 0xFF, kHz[k] >> 8);
    w << "dev add " << a << " type 23 announce" << cpu(a) << "\n"
      << "dev " << a << " page 0x0301 " << page << std::string(60, '0') << "\n";
  }
  for (uint8_t i = 0; i < 4; ++i)
    w << "measure place " << int(kFirstBeacon + i) << " " << kCorners[i].x << " " << kCorners[i].y << " 0\n";
  for (uint8_t k = 0; k < 3; ++k) {
    const int lo = 2000 + 1000 * k, hi = 8000 - 500 * k;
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
  // Writes the files and starts both programs, the submap frozen or not.
  void start(bool frozen) {
    std::ofstream(dir.file("world")) << world();
    const std::vector<uint8_t> map = mapFile(frozen);
    std::ofstream(dir.file("map.bin"), std::ios::binary).write(reinterpret_cast<const char*>(map.data()),
                                                                static_cast<std::streamsize>(map.size()));
    qxtest::writeSettingsFile(dir.file("settings.bin"), [] {
      saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 1;
      saveable_data_cflash.router_saveable.controlWord |= RCW_MULTI_FREQUENCY | RCW_MAP_FROZEN;
    });
    ASSERT_TRUE(sim.start(dir.path(), "", dir.file("world")));
    ASSERT_TRUE(sim.setBoard(kRadio));
    ASSERT_TRUE(node.start(dir.path(), &sim));
    ASSERT_TRUE(node.waitStarted()) << node.console();
  }

  // The time resets the modem broadcast, with each capture's time.
  std::vector<std::pair<double, qxsim::SimTimeReset>> timeResets() {
    std::vector<std::pair<double, qxsim::SimTimeReset>> out;
    for (const qxtest::SimCapture& c : sim.captures(11)) {
      std::string hex = c.payloadHex;
      hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
      qxsim::Bytes p;
      if (!qxsim::parseHex(hex, &p) || p.size() < 3 || p[0] != 0 || p.size() < 2u + p[1] || p[2] != kTimeResetFunction)
        continue;
      qxsim::SimTimeReset q;
      if (qxsim::simDecodeTimeReset(p.data() + 2, p[1], &q, nullptr)) out.emplace_back(c.time, q);
    }
    return out;
  }

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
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
  constexpr size_t kFixesEach = 12, kSettleFixes = 2;
  std::vector<std::pair<double, qxsim::SimTimeReset>> cycles;  // measuring multi-frequency ones, rising
  std::map<uint8_t, double> lastPublished;
  std::map<uint8_t, std::vector<double>> fixCycles;  // each mobile's fixes by their cycle's time
  std::map<uint8_t, Errors> errors;
  const auto noteCycles = [&] {
    for (const auto& r : timeResets())
      if (r.second.multiFrequency() && !r.second.unfrozen() && (cycles.empty() || r.first > cycles.back().first))
        cycles.push_back(r);
  };
  const auto cycleBefore = [&](double t) -> const std::pair<double, qxsim::SimTimeReset>* {
    const std::pair<double, qxsim::SimTimeReset>* last = nullptr;
    for (const auto& c : cycles)
      if (c.first <= t) last = &c;
    return last;
  };
  const bool done = qxtest::waitUntil(
      [&] {
        noteCycles();
        bool all = true;
        for (uint8_t k = 0; k < 3; ++k) {
          const uint8_t a = static_cast<uint8_t>(kFirstMobile + k);
          qxtest::WalkPublished p;
          if (qxtest::simPublished(sim, a, &p) && p.t != lastPublished[a]) {
            lastPublished[a] = p.t;
            const auto* c = cycleBefore(p.t);
            const Bytes& tx = c ? c->second.transmitters : Bytes();
            if (c && std::find(tx.begin(), tx.end(), a) != tx.end()) {
              fixCycles[a].push_back(c->first);
              if (fixCycles[a].size() > kSettleFixes)
                errors[a].add(qxtest::walkDistance(p.p, qxtest::simTruth(sim, a, c->first)));
            }
          }
          all = all && errors[a].fixes >= kFixesEach;
        }
        return all;
      },
      35000);
  ASSERT_TRUE(done) << node.console();
  for (const auto& c : cycles) {
    Bytes tx = c.second.transmitters;
    std::sort(tx.begin(), tx.end());
    EXPECT_EQ(tx, (Bytes{kFirstMobile, kFirstMobile + 1, kFirstMobile + 2})) << "cycle at " << c.first;
  }
  for (uint8_t k = 0; k < 3; ++k) {
    const uint8_t a = static_cast<uint8_t>(kFirstMobile + k);
    std::printf("mobile %d on %d Hz: %zu fixes, RMS %.1f mm, worst %.1f mm\n", a, kHz[k], errors[a].fixes,
                errors[a].rms(), errors[a].worst);
    EXPECT_LE(errors[a].rms(), 25.0) << "mobile " << int(a);
  }
  // The same cycles positioned all three: some cycle's time holds a fix of each.
  const size_t shared = static_cast<size_t>(std::count_if(
      fixCycles[kFirstMobile].begin(), fixCycles[kFirstMobile].end(), [&](double t) {
        for (uint8_t k = 1; k < 3; ++k) {
          const std::vector<double>& other = fixCycles[static_cast<uint8_t>(kFirstMobile + k)];
          if (std::find(other.begin(), other.end(), t) == other.end()) return false;
        }
        return true;
      }));
  EXPECT_GE(shared, kFixesEach / 2);
}

}  // namespace
