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
#include "support/zones_golden.h"

namespace {

constexpr uint8_t kBeaconType = 22, kMobileType = 23, kModemType = 24;
constexpr int kOwlPosition = 95, kSubmapSettings = 96, kZones = 97, kSchedule = 115;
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

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

class OrbinodeInverseUpload : public ::testing::Test {
 protected:
  // The files and both programs; blank: the mobiles start without a map (else they
  // hold the map as kept from an earlier upload).
  void start(bool blank) {
    std::ofstream(dir.file("world")) << worldText(blank);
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

  static std::string worldText(bool blank) {
    std::ostringstream w;
    for (const Place& o : kOwls) w << "dev add " << int(o.address) << " type " << int(kBeaconType) << " announce\n";
    for (const Place& m : kMobiles) w << "dev add " << int(m.address) << " type " << int(kMobileType) << " announce\n";
    for (const Place& p : kOwls) w << "measure place " << int(p.address) << " " << p.x << " " << p.y << " 0\n";
    for (const Place& p : kMobiles) w << "measure place " << int(p.address) << " " << p.x << " " << p.y << " 0\n";
    if (!blank) return w.str();
    for (const Place& m : kMobiles) w << "inverse blank " << int(m.address) << "\n";
    w << "inverse miss " << int(kMissing) << " 3\n";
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
  // Every frame on air that some device heard, with how many heard it.
  std::map<Heard, int> onAir() {
    std::map<Heard, int> out;
    for (const Place& p : kOwls)
      for (const Heard& h : heard(p.address)) ++out[h];
    for (const Place& p : kMobiles)
      for (const Heard& h : heard(p.address)) ++out[h];
    return out;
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

// The places of the position frames 0x0011 for the mobile that the board's UART carried
// after the simulator's time since: where the modem placed it.
std::vector<std::pair<double, double>> streamedPlaces(qxtest::MbsimProcess& sim, int mobile, double since) {
  std::vector<std::pair<double, double>> out;
  const std::string tag = "position code=0x0011 addr=" + std::to_string(mobile) + " ";
  for (const std::string& l : sim.reportLines("streams " + std::to_string(since))) {
    double t = 0;
    long long x = 0, y = 0, z = 0;
    const size_t at = l.find(" mm=");
    if (std::sscanf(l.c_str(), "%lf", &t) != 1 || t <= since) continue;
    if (l.find(tag) == std::string::npos || at == std::string::npos) continue;
    if (std::sscanf(l.c_str() + at + 4, "%lld,%lld,%lld", &x, &y, &z) == 3)
      out.push_back({static_cast<double>(x), static_cast<double>(y)});
  }
  return out;
}

bool isMapFrame(int function) { return function == kOwlPosition || function == kSubmapSettings || function == kZones; }
// The owl (or mobile) a function-95 frame carries, from its fields' hex.
int positionOf(const Heard& h) { return h.fields.size() >= 4 ? std::stoi(h.fields.substr(2, 2), nullptr, 16) : -1; }
bool ownPosition(const Heard& h) { return h.fields.size() >= 2 && (std::stoi(h.fields.substr(0, 2), nullptr, 16) & 0x40); }

TEST_F(OrbinodeInverseUpload, BlankMobilesTakeTheBroadcastUploadAndThenReportTheMap) {
  start(true);
  touchOwlPosition();
  auto upToDate = [&](int m) { return holdsTheMap(m) && holds(m).find("points 4/4\n") != std::string::npos; };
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

  for (const Place& m : kMobiles) {
    const std::string held = holds(m.address);
    for (const Place& o : kOwls)
      EXPECT_NE(held.find("owl " + std::to_string(o.address) + " " + std::to_string(o.x) + " " + std::to_string(o.y) +
                          " 0\n"),
                std::string::npos)
          << int(m.address) << ":\n" << held;
    EXPECT_NE(held.find("own "), std::string::npos) << held;
    EXPECT_NE(held.find("submap 0 points 4"), std::string::npos) << held;
    EXPECT_NE(held.find("zone 0 type "), std::string::npos) << held;
  }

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
    const std::vector<std::pair<double, double>> places = streamedPlaces(sim, m.address, upToDateAt);
    EXPECT_GE(places.size(), 20u) << int(m.address);
    for (const auto& p : places)
      EXPECT_LE(std::hypot(p.first - m.x, p.second - m.y), 20.0) << int(m.address) << " at " << p.first << "," << p.second;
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
  std::vector<Heard> upload;
  for (const Heard& h : heard(21))
    if (h.t > asked && (isMapFrame(h.function) || h.function == kSchedule)) upload.push_back(h);
  const std::map<Heard, int> air = onAir();
  for (const Heard& h : upload) EXPECT_EQ(air.at(h), 1) << "addressed only: " << h.function << " at " << h.t;
  std::string seen;
  for (const Heard& h : upload) seen += std::to_string(h.t) + " " + std::to_string(h.function) + " " + h.fields + "\n";
  ASSERT_GE(upload.size(), 8u) << seen << holds(21);
  EXPECT_EQ(upload[0].function, kSchedule);
  std::vector<int> owlOrder;
  double ownAt = -1, submapAt = -1, zoneAt = -1;
  for (const Heard& h : upload) {
    if (h.function == kOwlPosition && ownPosition(h)) ownAt = ownAt < 0 ? h.t : ownAt;
    else if (h.function == kOwlPosition) owlOrder.push_back(positionOf(h));
    else if (h.function == kSubmapSettings) submapAt = submapAt < 0 ? h.t : submapAt;
    else if (h.function == kZones) zoneAt = zoneAt < 0 ? h.t : zoneAt;
  }
  EXPECT_GT(ownAt, upload[0].t) << "the own position after the schedule";
  EXPECT_GT(submapAt, ownAt);
  EXPECT_GT(zoneAt, ownAt);
  // Owl 1 went again for its lost confirmation, then 2, 3 and 4, each once.
  ASSERT_FALSE(owlOrder.empty());
  std::vector<int> distinct;
  for (int o : owlOrder)
    if (distinct.empty() || distinct.back() != o) distinct.push_back(o);
  EXPECT_EQ(distinct, (std::vector<int>{1, 2, 3, 4})) << "each owl after the one before was confirmed\n" << seen;
  EXPECT_GE(std::count(owlOrder.begin(), owlOrder.end(), 1), 2) << seen;
  const std::string held = holds(21);
  for (const Place& o : kOwls)
    EXPECT_NE(held.find("owl " + std::to_string(o.address) + " "), std::string::npos) << held;
  EXPECT_NE(held.find("submap 0 points 4"), std::string::npos) << held;
}

}  // namespace
