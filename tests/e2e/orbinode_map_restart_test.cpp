// The real orbinode building its map from scratch out of simulated beacons, the host
// freezing it, "map.bin" keeping it across a restart (the restarted modem publishes the
// same beacon positions at once, with nothing to rebuild), and the host's map erase
// (misc 6) emptying the files and the live map before the program starts again.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "soft_functions/map_file_codec.h"
#include "support/host_session.h"

namespace {

using qxsim::Bytes;

struct Placed {
  uint8_t address;
  int type;
  int x, y;  // mm
};
// Four beacons at the corners of an 8 m by 6 m rectangle and a mobile standing inside,
// asking for the beacons pack (which publishes the beacons), 10 mm range noise.
const std::vector<Placed> kPlaced = {
    {1, 22, 0, 0}, {2, 22, 8000, 0}, {3, 22, 8000, 6000}, {4, 22, 0, 6000}, {20, 23, 3000, 2000}};
std::string world() {
  std::string w;
  for (const Placed& p : kPlaced)
    w += "dev add " + std::to_string(p.address) + " type " + std::to_string(p.type) + " announce\nmeasure place " +
         std::to_string(p.address) + " " + std::to_string(p.x) + " " + std::to_string(p.y) + " 0\n";
  return w + "measure noise 10 11\nmeasure pack on\n";
}
const char* const kRadio = "01010200000220a10700000000000000000000000000";  // 500 kbit/s
const std::vector<uint8_t> kBeacons = {1, 2, 3, 4};
// The host's rows this test uses.
constexpr uint16_t kSubmapRow = 0x6000;  // + submap id
constexpr uint16_t kRouterSettings = 0x5000;
constexpr uint16_t kDeviceListPage = 0x3100;
constexpr uint16_t kFrozenRange = 0x4003;

// The submap record in its long form: control word (bit 0 frozen) at 1, base point in
// cm at 16 and 18, the write's flags at 79.
constexpr uint8_t kLongForm = 1;
constexpr size_t kSubmapRecord = 100;
constexpr uint8_t kFrozenBit = 0x01;
constexpr size_t kBaseX = 16, kBaseY = 18;
constexpr size_t kRecordFlags = 79;

// The router record: control word bits 8-15 at 19 (bit 15: the map is frozen).
constexpr size_t kRouterRecord = 48;
constexpr size_t kControlWordBits8to15 = 19;
constexpr uint32_t kMapFrozenWord = 1u << 15;

// Where the host moves the frozen map: no build from ranges would put it there.
constexpr int16_t kShiftXCm = 150, kShiftYCm = -70;
const char* const kSaveMap = "   Save map:\r";

struct Fix {
  double t = 0;
  double x = 0, y = 0, z = 0;
};

class OrbinodeMapRestart : public qxtest::HostSession {
 protected:
  void SetUp() override {
    startSim(world(), kRadio);
    startNode();
  }

  bool published(uint8_t address, Fix* out) {
    const std::vector<std::string> lines = sim.reportLines("measure published " + std::to_string(address));
    if (lines.size() != 1) return false;
    int function = 0;
    std::istringstream in(lines[0]);
    return static_cast<bool>(in >> out->t >> function >> out->x >> out->y >> out->z);
  }
  double trueDistance(uint8_t a, uint8_t b) {
    const std::vector<std::string> lines =
        sim.reportLines("measure truth " + std::to_string(a) + " " + std::to_string(b));
    return lines.size() == 1 ? std::stod(lines[0]) : NAN;
  }
  // Every beacon published after `since` and each pairwise distance within 30 mm of
  // the world's.
  bool beaconsInShape(double since, std::map<uint8_t, Fix>* out) {
    std::map<uint8_t, Fix> got;
    for (uint8_t a : kBeacons)
      if (!published(a, &got[a]) || got[a].t <= since) return false;
    for (uint8_t a : kBeacons)
      for (uint8_t b : kBeacons)
        if (a < b && std::fabs(std::hypot(got[a].x - got[b].x, got[a].y - got[b].y) - trueDistance(a, b)) > 30.0)
          return false;
    *out = got;
    return true;
  }
  // The submap holding the beacons: the first of ids 0-15 whose record lists members.
  int builtSubmap() {
    for (int id = 0; id < 16; ++id) {
      const Bytes r = submapRecord(static_cast<uint8_t>(id));
      if (r.size() == kSubmapRecord && (r[3] || r[4] || r[5] || r[6])) return id;
    }
    return -1;
  }
  Bytes submapRecord(uint8_t id) {
    const Bytes a = read(static_cast<uint16_t>(kSubmapRow + id), 0, kLongForm);
    if (a.size() != 3 + kSubmapRecord + 2 || a[1] != 0x03) return {};
    return Bytes(a.begin() + 3, a.end() - 2);
  }
  // The host's freeze: the record as read, with its frozen bit set, written back.
  void freeze(uint8_t id) {
    Bytes r = submapRecord(id);
    ASSERT_EQ(r.size(), kSubmapRecord);
    r[1] |= kFrozenBit;
    r[kRecordFlags] = 0;
    ASSERT_TRUE(startsWith(write(static_cast<uint16_t>(kSubmapRow + id), r, 0, kLongForm), kAck));
    ASSERT_EQ(submapRecord(id)[1] & kFrozenBit, kFrozenBit);
  }
  // The time of the simulator's last motherboard reset (the program's start).
  double lastReset() {
    const std::vector<std::string> lines = sim.reportLines("resets");
    return lines.empty() ? -1.0 : std::stod(lines.back());
  }
  MapFileDecoded mapFile() {
    const std::string bytes = qxtest::readFile(dir.file("map.bin"));
    return mapFileDecode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // The host's router settings write: the record as read, with the map-frozen bit set.
  void setMapFrozenWord() {
    const Bytes a = read(kRouterSettings);
    ASSERT_EQ(a.size(), 3 + kRouterRecord + 2);
    Bytes r(a.begin() + 3, a.end() - 2);
    r[kControlWordBits8to15] |= static_cast<uint8_t>(kMapFrozenWord >> 8);
    ASSERT_TRUE(startsWith(write(kRouterSettings, r), kAck));
  }
  uint32_t settingsControlWord() {
    const Bytes a = read(kRouterSettings);
    if (a.size() != 3 + kRouterRecord + 2) return 0xFFFFFFFFu;
    const uint8_t* d = a.data() + 3;
    return static_cast<uint32_t>(d[28] | (d[kControlWordBits8to15] << 8) | (d[5] << 16));
  }

  // The host moving a submap: the record as read, its base point shifted by (dx, dy) cm.
  void moveBasePoint(uint8_t id, int16_t dxCm, int16_t dyCm) {
    Bytes r = submapRecord(id);
    ASSERT_EQ(r.size(), kSubmapRecord);
    for (const auto& at : {std::make_pair(kBaseX, dxCm), std::make_pair(kBaseY, dyCm)}) {
      const int16_t v = static_cast<int16_t>((r[at.first] | (r[at.first + 1] << 8)) + at.second);
      r[at.first] = static_cast<uint8_t>(v & 0xFF);
      r[at.first + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    r[kRecordFlags] = 0;
    ASSERT_TRUE(startsWith(write(static_cast<uint16_t>(kSubmapRow + id), r, 0, kLongForm), kAck));
  }
  // Runs step (a host write) and waits for the map save it causes.
  void expectSaveAfter(const std::function<void()>& step) {
    const size_t saves = qxtest::countOf(node.console(), kSaveMap);
    step();
    EXPECT_TRUE(node.waitForCount(kSaveMap, saves + 1, 8000)) << node.console();
  }

  // The beacons' positions in "map.bin" by address.
  std::map<uint8_t, Vector3int> savedBeacons() {
    std::map<uint8_t, Vector3int> out;
    const MapFileDecoded d = mapFile();
    EXPECT_EQ(d.result, MapFileResult::ok);
    for (const MapFileDevice& dev : d.content.devices)
      for (uint8_t a : kBeacons)
        if (dev.adr == a) out[a] = dev.pos;
    EXPECT_EQ(out.size(), kBeacons.size());
    return out;
  }
  // Every beacon published after `since` where "map.bin" has it (within a millimetre).
  bool publishedAsSaved(double since, const std::map<uint8_t, Vector3int>& saved) {
    std::map<uint8_t, Fix> got;
    if (!beaconsInShape(since, &got)) return false;
    for (uint8_t a : kBeacons)
      if (std::fabs(got[a].x - saved.at(a).x) > 1.0 || std::fabs(got[a].y - saved.at(a).y) > 1.0) return false;
    return true;
  }

  // Builds the map from scratch, freezes it and moves it by kShift, each step saved;
  // the beacons' positions in "map.bin" after the move.
  std::map<uint8_t, Vector3int> buildFreezeAndMove(int* id) {
    std::map<uint8_t, Fix> built;
    EXPECT_TRUE(qxtest::waitUntil([&] { return beaconsInShape(0.0, &built); }, 60000)) << node.console();
    *id = builtSubmap();
    EXPECT_GE(*id, 0);
    if (*id < 0) return {};
    const uint8_t sm = static_cast<uint8_t>(*id);
    expectSaveAfter([&] { freeze(sm); });
    const std::map<uint8_t, Vector3int> frozen = savedBeacons();
    expectSaveAfter([&] { moveBasePoint(sm, kShiftXCm, kShiftYCm); });
    const std::map<uint8_t, Vector3int> moved = savedBeacons();
    for (uint8_t a : kBeacons) {
      EXPECT_EQ(moved.at(a).x - frozen.at(a).x, kShiftXCm * 10) << int(a);
      EXPECT_EQ(moved.at(a).y - frozen.at(a).y, kShiftYCm * 10) << int(a);
    }
    const double movedAt = lastPublished();
    EXPECT_TRUE(qxtest::waitUntil([&] { return publishedAsSaved(movedAt, moved); }, 10000));
    return moved;
  }
  double lastPublished() {
    double t = 0;
    Fix f;
    for (uint8_t a : kBeacons)
      if (published(a, &f) && f.t > t) t = f.t;
    return t;
  }
};

TEST_F(OrbinodeMapRestart, ABuiltAndFrozenMapIsPublishedAgainAfterARestart) {
  int id = -1;
  const std::map<uint8_t, Vector3int> moved = buildFreezeAndMove(&id);
  ASSERT_GE(id, 0);
  ASSERT_EQ(moved.size(), kBeacons.size());
  const MapFileDecoded saved = mapFile();
  ASSERT_EQ(saved.content.submaps.size(), 1u);
  EXPECT_EQ(saved.content.submaps[0].id, id);
  EXPECT_EQ(saved.content.submaps[0].controlWord & kFrozenBit, kFrozenBit);

  // Started again: the map is loaded, and the moved positions go out, which no build
  // from the ranges would give.
  EXPECT_EQ(stopNode(), 1) << "SIGTERM ends the program at once with status 1";
  startNode();
  const std::string c = node.console();
  EXPECT_NE(c.find("   Loading map: \r"), std::string::npos) << c;
  EXPECT_NE(c.find("   Devices: 6\r\n"), std::string::npos) << c;
  EXPECT_NE(c.find("   Submaps: 1\r\n"), std::string::npos) << c;
  EXPECT_EQ(c.find("Load map error"), std::string::npos) << c;
  for (const Placed& p : kPlaced)
    EXPECT_NE(c.find("WAKE DEVICE: " + std::to_string(p.address) + "\r\n"), std::string::npos) << int(p.address);
  const double restart = lastReset();
  EXPECT_TRUE(qxtest::waitUntil([&] { return publishedAsSaved(restart, moved); }, 15000)) << node.console();
  EXPECT_EQ(submapRecord(static_cast<uint8_t>(id))[1] & kFrozenBit, kFrozenBit);
}

TEST_F(OrbinodeMapRestart, TheEraseEmptiesTheFilesAndTheLiveMapAndStartsAgain) {
  int id = -1;
  const std::map<uint8_t, Vector3int> moved = buildFreezeAndMove(&id);
  ASSERT_EQ(moved.size(), kBeacons.size());
  setMapFrozenWord();
  ASSERT_EQ(settingsControlWord() & kMapFrozenWord, kMapFrozenWord);

  // A frozen range from the host asks for the map and ranges saves a second later.
  ASSERT_TRUE(startsWith(write(kFrozenRange, {1, 2, 0x40, 0x1F, 0, 0, 0, static_cast<uint8_t>(id), 0, 0, 0, 0, 0,
                                              0, 0, 0}),
                         kAck));
  EXPECT_TRUE(startsWith(misc(6), "ff 10 07 b0 00 00 d5 44"));
  ASSERT_TRUE(node.waitForCount("Starting execution \r", 2, 10000)) << node.console();
  for (const char* name : {"map.bin", "zones.bin", "distances.bin"})
    EXPECT_EQ(qxtest::readFile(dir.file(name)), "") << name;
  // The saves due a second after the frozen bit and the range were cancelled by the erase.
  const auto written = [&] {
    return !qxtest::readFile(dir.file("map.bin")).empty() || !qxtest::readFile(dir.file("distances.bin")).empty();
  };
  EXPECT_FALSE(qxtest::waitUntil(written, 2500)) << "a save asked for before the erase wrote a file again";
  const std::string c = node.console();
  const size_t second = c.rfind("Reading settings and map \r");
  ASSERT_NE(second, std::string::npos) << c;
  EXPECT_NE(c.find("Load zones error\r", second), std::string::npos) << c;
  EXPECT_NE(c.find("Load distances error\r", second), std::string::npos) << c;
  EXPECT_EQ(c.find("Load map error", second), std::string::npos) << c;
  EXPECT_EQ(settingsControlWord() & kMapFrozenWord, 0u) << "the control word is stored without the frozen bit";

  // The live map went with the files: no device but the modem, no submap holding a
  // beacon (the beacons, known already, join again only when enabled or reset).
  const Bytes page = read(kDeviceListPage);
  ASSERT_GT(page.size(), 3u);
  EXPECT_EQ(page[3], 0) << "devices listed after the erase";
  EXPECT_EQ(builtSubmap(), -1);
}

}  // namespace
