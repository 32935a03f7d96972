// The orbinode binary in the inverse system uploading the map to blank mobile beacons:
// "map.bin" holds four owls at the corners of a 10 m square in one frozen submap and
// three still mobiles, "zones.bin" one zone; the simulated mobiles start blank (no owl
// positions, no submap settings) and one of them misses the first map broadcasts. The
// host's no-change write of an owl's position starts the broadcast upload, which runs in
// order on air; the mobile that missed the first owl broadcasts is sent those owls one
// by one (their confirmations are missing); then every mobile holds the map, no map
// frame goes out any more, and the positions the modem streams are the mobiles' true
// places. The host's misc command 19 uploads the map to one mobile alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "map/submap.h"
#include "router/router.h"
#include "soft_functions/map_file_codec.h"
#include "support/orbinode_process.h"
#include "support/qx_host_run.h"
#include "support/settings_file.h"
#include "support/temp_dir.h"
#include "support/text_words.h"
#include "support/zones_golden.h"

namespace {

using qxtest::words;

constexpr uint8_t kBeaconType = 22, kMobileType = 23, kModemType = 24;
constexpr int kOwlPosition = 95, kSubmapSettings = 96, kZones = 97, kSchedule = 115, kInverseTimeReset = 113;
constexpr uint8_t kMissing = 22;  // misses the first three map broadcasts
constexpr int32_t kSideMm = 10000;

struct Place {
  uint8_t address;
  int32_t x, y;
};
const Place kOwls[] = {{1, 0, 0}, {2, kSideMm, 0}, {3, kSideMm, kSideMm}, {4, 0, kSideMm}};
const Place kMobiles[] = {{20, 3000, 4000}, {21, 6500, 2500}, {22, 5000, 7000}};

// One frame a device heard: the simulator's time, function, fields.
struct Heard {
  double t = 0;
  int function = 0;
  std::string fields;
  bool operator<(const Heard& o) const { return std::tie(t, function, fields) < std::tie(o.t, o.function, o.fields); }
};

bool isMapFrame(int function) { return function == kOwlPosition || function == kSubmapSettings || function == kZones; }
// The owl (or mobile) a function-95 frame carries, from its fields' hex.
int positionOf(const Heard& h) { return h.fields.size() >= 4 ? std::stoi(h.fields.substr(2, 2), nullptr, 16) : -1; }
bool ownPosition(const Heard& h) { return h.fields.size() >= 2 && (std::stoi(h.fields.substr(0, 2), nullptr, 16) & 0x40); }

// An individual upload as the mobile heard it: when each part first came and the owls
// in the order they were sent.
struct UploadOrder {
  double ownAt = -1, submapAt = -1, zoneAt = -1;
  std::vector<int> owls;     // every owl frame
  std::vector<int> distinct; // the owls without their repeats
};
UploadOrder uploadOrder(const std::vector<Heard>& upload) {
  UploadOrder u;
  auto first = [](double* at, double t) { *at = *at < 0 ? t : *at; };
  for (const Heard& h : upload) {
    if (h.function == kOwlPosition && ownPosition(h)) first(&u.ownAt, h.t);
    else if (h.function == kSubmapSettings) first(&u.submapAt, h.t);
    else if (h.function == kZones) first(&u.zoneAt, h.t);
    else if (h.function == kOwlPosition) {
      u.owls.push_back(positionOf(h));
      if (u.distinct.empty() || u.distinct.back() != u.owls.back()) u.distinct.push_back(u.owls.back());
    }
  }
  return u;
}
std::string listed(const std::vector<Heard>& frames) {
  std::string out;
  for (const Heard& h : frames) out += std::to_string(h.t) + " " + std::to_string(h.function) + " " + h.fields + "\n";
  return out;
}

class OrbinodeInverseUpload : public ::testing::Test {
 protected:
  // The files and both programs; blank: the mobiles start without a map (else they
  // hold the map as kept from an earlier upload); missing: one of them misses the first
  // map broadcasts.
  void start(bool blank, bool missing = true) {
    std::ofstream(dir.file("world")) << worldText(blank, missing);
    std::ofstream(dir.file("sys_options")) << "1";
    qxtest::writeSettingsFile(dir.file("settings.bin"), [] {
      saveable_data_cflash.router_saveable.controlWord |= RCW_MAP_FROZEN | RCW_HIGH_RESOLUTION;
      saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 1;
      saveable_data_cflash.mode_saveable.mode_b9 &= static_cast<uint8_t>(~(1u << 3));
    });
    writeFile("map.bin", mapFile());
    writeFile("zones.bin", qxtest::zonesGoldenFile());
    ASSERT_TRUE(sim.start(dir.path(), "", dir.file("world")));
    ASSERT_TRUE(sim.setBoard("01010200000220a10700000000000000000000000000"));  // 500 kbit/s
    ASSERT_TRUE(node.start(dir.path(), &sim));
    ASSERT_TRUE(node.waitStarted()) << node.console();
  }

  static std::string worldText(bool blank, bool missing) {
    std::ostringstream w;
    for (const Place& o : kOwls) w << "dev add " << int(o.address) << " type " << int(kBeaconType) << " announce\n";
    for (const Place& m : kMobiles) w << "dev add " << int(m.address) << " type " << int(kMobileType) << " announce\n";
    for (const Place& p : kOwls) w << "measure place " << int(p.address) << " " << p.x << " " << p.y << " 0\n";
    for (const Place& p : kMobiles) w << "measure place " << int(p.address) << " " << p.x << " " << p.y << " 0\n";
    if (!blank) return w.str();
    for (const Place& m : kMobiles) w << "inverse blank " << int(m.address) << "\n";
    if (missing) w << "inverse miss " << int(kMissing) << " 3\n";
    return w.str();
  }

  static MapFileDevice record(uint8_t index, uint8_t address, uint8_t type, int32_t x, int32_t y) {
    MapFileDevice d;
    d.fileIndex = index;
    d.adr = address;
    d.version[3] = type;
    d.pos = Vector3int(x, y, 0);
    d.activityMode = amActiveVisible;
    return d;
  }
  static std::vector<uint8_t> mapFile() {
    MapFileContent c;
    MapFileSubmap s;
    s.id = 0;
    s.controlWord = SM_CW_FROZEN;
    s.numPoints = 4;
    const PolygonPoint area[] = {{-100, -100}, {1100, -100}, {1100, 1100}, {-100, 1100}};  // cm
    std::copy(area, area + 4, s.points);
    for (size_t i = 0; i < 4; i++) s.members[i].address = kOwls[i].address;
    c.submaps.push_back(s);
    c.devices.push_back(record(0, 0, kModemType, 0, 0));
    for (const Place& o : kOwls)
      c.devices.push_back(record(static_cast<uint8_t>(c.devices.size()), o.address, kBeaconType, o.x, o.y));
    for (const Place& m : kMobiles)
      c.devices.push_back(record(static_cast<uint8_t>(c.devices.size()), m.address, kMobileType, 2000, 2000));
    return mapFileEncode(c);
  }
  void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream f(dir.file(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // What the device heard, in time order.
  std::vector<Heard> heard(int address) {
    std::vector<Heard> out;
    for (const std::string& l : sim.reportLines("dev " + std::to_string(address) + " heard")) {
      const std::vector<std::string> w = words(l);
      if (w.size() < 3) continue;
      Heard h{std::stod(w[0]), std::stoi(w[1]), ""};
      for (size_t i = 3; i < w.size(); ++i) h.fields += w[i];
      out.push_back(h);
    }
    return out;
  }
  std::vector<Heard> timeResetsHeard(int address) {
    std::vector<Heard> out = heard(address);
    out.erase(std::remove_if(out.begin(), out.end(), [](const Heard& h) { return h.function != kInverseTimeReset; }),
              out.end());
    return out;
  }
  // Every frame on air that some device heard, with how many heard it.
  std::map<Heard, int> onAir() {
    std::map<Heard, int> out;
    for (const Place& p : kOwls)
      for (const Heard& h : heard(p.address)) ++out[h];
    for (const Place& p : kMobiles)
      for (const Heard& h : heard(p.address)) ++out[h];
    return out;
  }
  // The simulator's time of the last frame on air: every cycle's time reset is heard.
  double lastOnAir() {
    const std::map<Heard, int> air = onAir();
    return air.empty() ? 0 : std::max_element(air.begin(), air.end(), [](const auto& a, const auto& b) {
                               return a.first.t < b.first.t;
                             })->first.t;
  }
  std::string holds(int mobile) {
    std::string out;
    for (const std::string& l : sim.reportLines("inverse holds " + std::to_string(mobile))) out += l + "\n";
    return out;
  }
  bool holdsTheMap(int mobile) {
    const std::vector<std::string> s = sim.reportLines("inverse schedule " + std::to_string(mobile));
    return s.size() == 1 && holds(mobile).find("checksum " + words(s[0]).back() + "\n") != std::string::npos;
  }

  // Every owl at its true place, its own position, the submap and the zone.
  void expectHoldsTheTrueMap(int mobile) {
    const std::string held = holds(mobile);
    for (const Place& o : kOwls)
      EXPECT_NE(held.find("owl " + std::to_string(o.address) + " " + std::to_string(o.x) + " " + std::to_string(o.y) +
                          " 0\n"),
                std::string::npos)
          << mobile << ":\n" << held;
    EXPECT_NE(held.find("own "), std::string::npos) << held;
    EXPECT_NE(held.find("submap 0 points 4"), std::string::npos) << held;
    EXPECT_NE(held.find("zone 0 type "), std::string::npos) << held;
  }
  bool upToDate(int mobile) { return holdsTheMap(mobile) && holds(mobile).find("points 4/4\n") != std::string::npos; }
  // The map and schedule frames the mobile heard after the simulator's time since.
  std::vector<Heard> uploadSince(int mobile, double since) {
    std::vector<Heard> out;
    for (const Heard& h : heard(mobile))
      if (h.t > since && (isMapFrame(h.function) || h.function == kSchedule)) out.push_back(h);
    return out;
  }

  // The host writes owl 1's routed position record without a change (flags 0, its
  // submap and height as they are): in the frozen map of the inverse system every such
  // write has the modem broadcast the map a second later.
  void touchOwlPosition() {
    std::string out;
    EXPECT_EQ(qxtest::runHostProgram("qx_host", dir.path(), {"write", "1", "0x5003", "2", std::string(64, '0')},
                                     "touch.txt", &out),
              0)
        << out;
  }

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
};

// A position frame 0x0011 for a mobile that the board's UART carried: when, where the
// modem placed it, and whether it was ready (else the modem had no position for it).
struct Streamed {
  double t = 0, x = 0, y = 0;
  bool ready = false;
};
std::vector<Streamed> streamedPlaces(qxtest::MbsimProcess& sim, int mobile, double since) {
  std::vector<Streamed> out;
  const std::string tag = "position code=0x0011 addr=" + std::to_string(mobile) + " ";
  for (const std::string& l : sim.reportLines("streams " + std::to_string(since))) {
    long long x = 0, y = 0, z = 0;
    unsigned flags = 0;
    Streamed p;
    const size_t at = l.find(" mm=");
    if (std::sscanf(l.c_str(), "%lf", &p.t) != 1 || p.t <= since) continue;
    if (l.find(tag) == std::string::npos || at == std::string::npos) continue;
    if (std::sscanf(l.c_str() + at + 4, "%lld,%lld,%lld flags=%x", &x, &y, &z, &flags) != 4) continue;
    p.x = static_cast<double>(x);
    p.y = static_cast<double>(y);
    p.ready = !(flags & 0x01);
    out.push_back(p);
  }
  return out;
}
double offBy(const Streamed& p, const Place& m) { return std::hypot(p.x - m.x, p.y - m.y); }

constexpr uint8_t kModeFrozen = 0x02;  // of the time reset's mode byte
// Either of the last two time resets the mobile heard before t (its frame may follow
// the next time reset already) was unfrozen.
bool afterAnUnfrozenCycle(const std::vector<Heard>& timeResets, double t) {
  int looked = 0;
  for (auto it = timeResets.rbegin(); it != timeResets.rend() && looked < 2; ++it) {
    if (it->t >= t) continue;
    looked++;
    if (it->fields.size() >= 2 && !(std::stoi(it->fields.substr(0, 2), nullptr, 16) & kModeFrozen)) return true;
  }
  return false;
}

TEST_F(OrbinodeInverseUpload, BlankMobilesTakeTheBroadcastUploadAndThenReportTheMap) {
  start(true);
  touchOwlPosition();
  ASSERT_TRUE(qxtest::waitUntil([&] { return upToDate(20) && upToDate(21) && upToDate(22); }, 30000))
      << holds(20) << holds(21) << holds(22) << node.console();

  // The broadcast round on air: the map frames every device but one at most heard.
  const std::map<Heard, int> air = onAir();
  std::vector<Heard> owls, submaps, zones;
  for (const auto& e : air) {
    if (e.second < 6 || !isMapFrame(e.first.function)) continue;
    (e.first.function == kOwlPosition ? owls : e.first.function == kSubmapSettings ? submaps : zones)
        .push_back(e.first);
  }
  ASSERT_EQ(owls.size(), 4u) << "one broadcast per owl";
  std::set<int> owlsSent;
  for (const Heard& h : owls) owlsSent.insert(positionOf(h));
  EXPECT_EQ(owlsSent, (std::set<int>{1, 2, 3, 4}));
  ASSERT_EQ(submaps.size(), 1u) << "one active submap";
  ASSERT_FALSE(zones.empty());
  EXPECT_LT(owls.back().t, submaps.front().t);
  EXPECT_LT(submaps.back().t, zones.front().t);
  const double roundStart = owls.front().t;
  for (const Place& p : kOwls) {
    bool scheduled = false;
    for (const Heard& h : heard(p.address)) scheduled |= h.function == kSchedule && h.t < roundStart && h.t > roundStart - 1;
    EXPECT_TRUE(scheduled) << "owl " << int(p.address) << " was scheduled just before the round";
  }
  for (const Place& m : kMobiles) {
    bool scheduled = false, own = false;
    for (const Heard& h : heard(m.address)) {
      scheduled |= h.function == kSchedule && h.t < roundStart && h.t > roundStart - 1;
      own |= h.function == kOwlPosition && ownPosition(h) && positionOf(h) == m.address && h.t > roundStart &&
             h.t < submaps.front().t;
    }
    EXPECT_TRUE(scheduled) << "mobile " << int(m.address);
    EXPECT_TRUE(own) << "mobile " << int(m.address) << " got its own position between the owls and the settings";
  }
  // Each owl broadcast opens the mobiles' confirmation window (5 ms + 3 short replies of
  // over 3 ms, less the broadcast's air time): no request to one device is heard in it.
  for (const Heard& o : owls) {
    for (const auto& e : air) {
      if (e.second != 1 || e.first.t <= o.t) continue;
      EXPECT_GT(e.first.t - o.t, 0.012) << "after owl " << positionOf(o);
    }
  }
  // The mobile that missed the first three owl broadcasts was sent each of them alone.
  const std::vector<Heard> got = heard(kMissing);
  for (size_t i = 0; i < owls.size(); ++i) {
    const bool missed = std::none_of(got.begin(), got.end(), [&](const Heard& h) { return h.t == owls[i].t; });
    EXPECT_EQ(missed, i < 3) << "owl broadcast " << i;
    const bool alone = std::any_of(got.begin(), got.end(), [&](const Heard& h) {
      return h.function == kOwlPosition && !ownPosition(h) && positionOf(h) == positionOf(owls[i]) && air.at(h) == 1;
    });
    EXPECT_EQ(alone, i < 3) << "owl " << positionOf(owls[i]);
  }

  for (const Place& m : kMobiles) expectHoldsTheTrueMap(m.address);

  // Every mobile now positions itself where it is, and the map goes out no more.
  const double upToDateAt = heard(kMissing).back().t;
  auto mapFramesOnAir = [&] {
    size_t n = 0;
    for (const auto& e : onAir()) n += isMapFrame(e.first.function);
    return n;
  };
  const size_t before = mapFramesOnAir();
  qxtest::sleepMs(30000);
  EXPECT_EQ(mapFramesOnAir(), before) << "no map frame for 30 s";
  for (const Place& m : kMobiles) {
    const std::vector<Streamed> places = streamedPlaces(sim, m.address, upToDateAt);
    const std::vector<Heard> cycles = timeResetsHeard(m.address);
    size_t ready = 0;
    for (const Streamed& p : places) {
      // An unfrozen cycle (the modem unfreezes for a while after an upload step) names
      // one owl to emit, too few for a fix: its frame goes out without data.
      if (!p.ready) {
        EXPECT_TRUE(afterAnUnfrozenCycle(cycles, p.t)) << int(m.address) << " no data at " << p.t;
        continue;
      }
      ready++;
      EXPECT_LE(offBy(p, m), 20.0) << int(m.address) << " at " << p.x << "," << p.y;
    }
    EXPECT_GE(ready, 20u) << int(m.address);
    EXPECT_TRUE(holdsTheMap(m.address));
  }
}

// The host's misc command 19 for one mobile: its own upload, addressed frames only, the
// owls one after another as each is confirmed (the first confirmations are lost, so the
// first owl goes again before the second).
TEST_F(OrbinodeInverseUpload, HostMiscCommand19UploadsTheMapToOneMobile) {
  start(false);
  ASSERT_TRUE(qxtest::waitUntil([&] { return holdsTheMap(21); }, 10000)) << holds(21);
  qxtest::sleepMs(500);
  ASSERT_FALSE(heard(21).empty());
  const double asked = heard(21).back().t;
  ASSERT_EQ(sim.command("inverse lose 21 2"), "ok\n");
  std::string out;
  ASSERT_EQ(qxtest::runHostProgram("qx_host", dir.path(), {"write", "255", "0xB007", "0", "4D53432113EC15000000"},
                                   "misc19.txt", &out),
            0)
      << out;
  ASSERT_TRUE(qxtest::waitUntil([&] { return holds(21).find("owl 4 ") != std::string::npos; }, 20000))
      << holds(21) << out << node.console();
  qxtest::sleepMs(500);
  const std::vector<Heard> upload = uploadSince(21, asked);
  const std::map<Heard, int> air = onAir();
  for (const Heard& h : upload) EXPECT_EQ(air.at(h), 1) << "addressed only: " << h.function << " at " << h.t;
  const std::string seen = listed(upload);
  ASSERT_GE(upload.size(), 8u) << seen << holds(21);
  EXPECT_EQ(upload[0].function, kSchedule);
  const UploadOrder u = uploadOrder(upload);
  EXPECT_GT(u.ownAt, upload[0].t) << "the own position after the schedule";
  EXPECT_GT(u.submapAt, u.ownAt);
  EXPECT_GT(u.zoneAt, u.ownAt);
  // Owl 1 went again for its lost confirmation, then 2, 3 and 4, each once.
  EXPECT_EQ(u.distinct, (std::vector<int>{1, 2, 3, 4})) << "each owl after the one before was confirmed\n" << seen;
  EXPECT_GE(std::count(u.owls.begin(), u.owls.end(), 1), 2) << seen;
  const std::string held = holds(21);
  for (const Place& o : kOwls)
    EXPECT_NE(held.find("owl " + std::to_string(o.address) + " "), std::string::npos) << held;
  EXPECT_NE(held.find("submap 0 points 4"), std::string::npos) << held;
}

// After a completed broadcast round one mobile loses its map without the modem being
// told; its next reports carry the checksum of its schedule XOR 1, and the modem's
// checksum back-off uploads the map to that mobile alone, in addressed frames: its own
// position, each owl as the one before is confirmed, the submap settings, the zones.
// The other mobiles hear none of it, and the mobile then reports the right checksum and
// is streamed at its true place.
TEST_F(OrbinodeInverseUpload, AMobileThatLosesItsMapIsBroughtUpToDateByTheChecksumBackOff) {
  start(true, false);
  touchOwlPosition();
  ASSERT_TRUE(qxtest::waitUntil([&] { return upToDate(20) && upToDate(21) && upToDate(22); }, 30000))
      << holds(20) << holds(21) << holds(22) << node.console();
  const Place& loser = kMobiles[1];
  const int kLoser = loser.address;
  ASSERT_EQ(sim.command("inverse blank " + std::to_string(kLoser)), "ok\n");
  const double blankAt = lastOnAir();
  ASSERT_FALSE(holdsTheMap(kLoser)) << holds(kLoser);
  ASSERT_TRUE(qxtest::waitUntil([&] { return upToDate(kLoser); }, 25000)) << holds(kLoser) << node.console();
  qxtest::sleepMs(500);

  const std::vector<Heard> upload = uploadSince(kLoser, blankAt);
  const std::string seen = listed(upload);
  const std::map<Heard, int> air = onAir();
  for (const Heard& h : upload) EXPECT_EQ(air.at(h), 1) << "addressed only:\n" << seen;
  for (const Place& m : kMobiles) {
    if (m.address == kLoser) continue;
    EXPECT_TRUE(uploadSince(m.address, blankAt).empty()) << int(m.address) << "\n" << listed(uploadSince(m.address, blankAt));
  }
  // The modem's order: the schedule, the own position and the first owl; the submap
  // settings and the zones while the first owl's confirmation plans the next owl; then
  // each owl as the one before is confirmed.
  std::vector<std::string> order;
  for (const Heard& h : upload)
    order.push_back(h.function == kOwlPosition ? (ownPosition(h) ? "own" : "owl " + std::to_string(positionOf(h)))
                                               : std::to_string(h.function));
  EXPECT_EQ(order, (std::vector<std::string>{"115", "own", "owl 1", "96", "97", "owl 2", "owl 3", "owl 4"})) << seen;

  // The back-off acts on the first wrong report once the quiet time of the last upload
  // round has passed: the mobile answers the first time reset after it lost the map
  // with the wrong checksum.
  double firstWrongAt = -1;
  for (const Heard& h : heard(kLoser))
    if (firstWrongAt < 0 && h.t > blankAt && h.function == kInverseTimeReset) firstWrongAt = h.t;
  ASSERT_GT(firstWrongAt, 0);
  const double uploadAt = upload.front().t, uploadEnd = upload.back().t;
  EXPECT_LT(uploadAt - firstWrongAt, 11.0) << seen;
  expectHoldsTheTrueMap(kLoser);
  for (const Place& m : kMobiles) EXPECT_TRUE(holdsTheMap(m.address)) << int(m.address);

  // Until it holds the owls again it has no position; from its first fix on every frame
  // places it where it is.
  auto fixes = [&] {
    std::vector<Streamed> out;
    for (const Streamed& p : streamedPlaces(sim, kLoser, uploadEnd))
      if (p.ready || !out.empty()) out.push_back(p);
    return out;
  };
  ASSERT_TRUE(qxtest::waitUntil([&] { return fixes().size() >= 10; }, 15000));
  const std::vector<Streamed> after = fixes();
  std::printf("first wrong checksum at %.3f s, individual upload %.3f-%.3f s (%.3f s later), first fix %.3f s\n",
              firstWrongAt, uploadAt, uploadEnd, uploadAt - firstWrongAt, after.front().t);
  for (const Streamed& p : after) EXPECT_TRUE(p.ready && offBy(p, loser) <= 20.0) << p.x << "," << p.y;
}

}  // namespace
