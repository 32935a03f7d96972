// Two and three real orbinode programs on the boards of the simulated ulto master:
// anybody-home replies, joining by the modems list, telemetry in each modem's slot,
// a live map fetched from one modem and sent to another, and the restarts that follow.
#include <gtest/gtest.h>
#include <signal.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "map/ulto_map.h"
#include "platform/seams/qx_platform.h"
#include "soft_functions/map_file_codec.h"
#include "support/temp_dir.h"
#include "support/ultosim_process.h"

namespace {

constexpr uint32_t kCpu[] = {0xA10001, 0xA20002, 0xA30003};

struct Reply {
  uint32_t seq = 0;
  double time = 0;
  size_t modem = 0;
  int cmd = 0, code = 0;
  std::vector<uint8_t> data;
};

class UltoNetworkRun : public ::testing::Test {
 protected:
  void startAll(size_t n, const std::vector<std::pair<size_t, std::string>>& worlds = {},
                const char* radio = "01010200000200960000000000000000000000000000") {
    ASSERT_TRUE(master.start(dir.path(), n, worlds));
    for (size_t i = 0; i < n; i++) {
      ASSERT_TRUE(master.ok("board " + std::to_string(i) + " set radio " + radio));
      ASSERT_TRUE(master.ok("board " + std::to_string(i) + " set voltage 3300"));
    }
    for (size_t i = 0; i < n; i++) {
      modems.emplace_back(new qxtest::UltoModemProcess);
      ASSERT_TRUE(modems[i]->start(folder(i), master.spiSocket(i)));
    }
    for (size_t i = 0; i < n; i++) ASSERT_TRUE(modems[i]->waitStarted()) << modems[i]->console();
  }

  void TearDown() override {
    for (auto& m : modems) {
      m->signal(SIGTERM);
      m->waitExit();
    }
  }

  std::string folder(size_t i) const { return dir.file("modem" + std::to_string(i)); }

  std::vector<Reply> replies(int cmd) {
    std::vector<Reply> out;
    for (const std::string& l : master.lines("ulto replies")) {
      Reply r;
      std::istringstream in(l);
      in >> r.seq >> r.time >> r.modem >> r.cmd >> r.code;
      std::string hex, w;
      while (in >> w) hex += w;
      qxsim::parseHex(hex, &r.data);
      if (r.cmd == cmd) out.push_back(r);
    }
    return out;
  }

  // Time resets the board of a modem put on air ("<time> <cmd> <addr> <flags> <data>",
  // flags bit 0: a new cycle), after time from.
  std::vector<double> timeResetsOf(size_t modem, double from) {
    std::vector<double> out;
    for (const std::string& l : master.lines("board " + std::to_string(modem) + " radio")) {
      std::istringstream in(l);
      double t = 0;
      int cmd = 0, addr = 0, flags = 0;
      in >> t >> cmd >> addr >> flags;
      if ((flags & 1) && t > from) out.push_back(t);
    }
    return out;
  }

  bool waitReplies(int cmd, size_t n, int timeoutMs = 5000) {
    return qxtest::waitUntil([&] { return replies(cmd).size() >= n; }, timeoutMs);
  }

  void writeFrozenMap(size_t modem) {
    const std::string golden = qxtest::readFile(std::string(QX_TEST_DATA_DIR) + "/mapfiles/map_frozen_triangle.bin");
    mkdir(folder(modem).c_str(), 0755);
    std::ofstream(folder(modem) + "/map.bin", std::ios::binary) << golden;
  }

  // The store of map 2 in the modem's sandbox, saved by our own writer.
  void writeStoreOfMap2(size_t modem) {
    const std::string root = folder(modem) + "/root";
    for (const std::string& d : {folder(modem), root, root + "/home", root + "/home/pi", root + "/home/pi/orbinode"})
      mkdir(d.c_str(), 0755);
    const char* ini = "[map 2]\nRadio_channr = 0\n[submap 7]\nMap_ID = 2\n";
    UltoMap store;
    ultomap_parse_ini(ini, std::strlen(ini), store);
    platform_set_root(root);
    ASSERT_TRUE(store.save_ultomap_file());
    platform_set_root("");
  }

  // The store a modem saved, read back.
  void readStore(size_t modem, UltoMap* out) {
    UltoMap saved;
    ultoMap.swapLists(saved);
    platform_set_root(folder(modem) + "/root");
    EXPECT_TRUE(ultoMap.load_ultomap_file());
    platform_set_root("");
    ultoMap.swapLists(*out);
    ultoMap.swapLists(saved);
  }

  // Sends the modems list every 200 ms until done holds, as a master repeats it: a board
  // that was reset as its program started dropped what was queued for it.
  bool repeatList(const std::string& entries, const std::function<bool()>& done, int timeoutMs = 5000) {
    return qxtest::waitUntil(
        [&] {
          if (!master.ok("ulto list " + entries)) return false;
          qxtest::sleepMs(200);
          return done();
        },
        timeoutMs);
  }

  // Starts a modem again when it ended asking for it; the status it ended with.
  int waitRestart(size_t modem, int timeoutMs = 5000) {
    int status = -1;
    qxtest::waitUntil([&] { return (status = modems[modem]->restartIfAsked()) >= 0; }, timeoutMs);
    if (status >= 108 && status <= 110) {
      EXPECT_TRUE(modems[modem]->waitStarted()) << modems[modem]->console();
    }
    return status;
  }

  TempDir dir;
  qxtest::UltosimProcess master;
  std::vector<std::unique_ptr<qxtest::UltoModemProcess>> modems;
};

// The cycle period the router sets for an empty network on these radio settings, in
// units of 100 µs: the anybody-home reply carries it plus one.
constexpr uint32_t kLocalPeriodX100us = 1923;

std::vector<uint8_t> anybodyHomeReply(uint8_t mapId) {
  const uint32_t v = kLocalPeriodX100us + 1;
  return {mapId, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0, 0, 0, 0};
}

uint32_t cpuOf(const std::vector<uint8_t>& telemetry) {
  return telemetry.size() < 7 ? 0 : telemetry[4] | telemetry[5] << 8 | telemetry[6] << 16;
}

}  // namespace

TEST_F(UltoNetworkRun, ThreeModemsAnswerJoinAndReplyInTheirSlots) {
  startAll(3);
  ASSERT_TRUE(master.ok("ulto interval 3000"));  // 300 ms, longer than the modems' own period
  ASSERT_TRUE(master.ok("ulto ah 1"));
  const double firstTimeReset = qxsim::SimMotherboard::now();
  ASSERT_TRUE(master.ok("ulto tr"));
  ASSERT_TRUE(waitReplies(25, 3));
  for (const Reply& r : replies(25)) EXPECT_EQ(r.data, anybodyHomeReply(255)) << "modem " << r.modem;

  ASSERT_TRUE(master.ok("ulto ah 0"));
  ASSERT_TRUE(master.ok("ulto first 40"));
  ASSERT_TRUE(master.ok("ulto shifts 25 50"));
  ASSERT_TRUE(master.ok("ulto list 0xA10001:255 0xA20002:255 0xA30003:255"));
  for (auto& m : modems) ASSERT_TRUE(m->waitFor("Ulto network enter confirmed \r")) << m->console();
  ASSERT_TRUE(master.ok("ulto start"));
  ASSERT_TRUE(waitReplies(29, 3 * 5, 8000));
  ASSERT_TRUE(master.ok("ulto stop"));
  const uint16_t slot[] = {40, 40 + 25, 40 + 25 + 50};
  for (const Reply& r : replies(29)) {
    ASSERT_EQ(r.data.size(), 15u);
    EXPECT_EQ(r.data[0], 4);
    EXPECT_EQ(r.data[1] | r.data[2] << 8, slot[r.modem]) << "modem " << r.modem;
    EXPECT_EQ(cpuOf(r.data), kCpu[r.modem]);
  }
  EXPECT_TRUE(replies(25).size() == 3) << "no anybody-home reply from a modem in the network";
  // Once the master's interval is in force (from the cycle after its first time reset)
  // the modems' own time resets keep at least that far apart.
  for (size_t m = 0; m < 3; m++) {
    const std::vector<double> t = timeResetsOf(m, firstTimeReset + 0.4);
    ASSERT_GE(t.size(), 3u) << "modem " << m;
    // Each cycle counts from the end of the last time reset on air and the next one is
    // handed over its slot-before and margin ahead, so the board sees them up to 20 ms
    // short of the interval: far above the modem's own 192 ms period.
    for (size_t i = 1; i < t.size(); i++) EXPECT_GE(t[i] - t[i - 1], 0.280) << "modem " << m << " reset " << i;
  }

  ASSERT_TRUE(master.ok("ulto list 0xA20002:255 0xA30003:255"));
  EXPECT_TRUE(modems[0]->waitFor("Ulto network unregistered\r")) << modems[0]->console();
  EXPECT_EQ(modems[1]->console().find("unregistered"), std::string::npos);
}

TEST_F(UltoNetworkRun, ALiveMapFetchedFromOneModemIsSentToAnotherAsOneMap) {
  writeFrozenMap(0);
  writeStoreOfMap2(1);
  startAll(2);
  ASSERT_TRUE(master.ok("ulto list 0xA10001:255 0xA20002:7"));
  ASSERT_TRUE(modems[1]->waitFor("No map 7 in ultomap, map file kept \r\n")) << modems[1]->console();
  for (auto& m : modems) ASSERT_TRUE(m->waitFor("Ulto network enter confirmed \r")) << m->console();

  ASSERT_TRUE(master.ok("ulto fetch 0 7"));
  ASSERT_TRUE(qxtest::waitUntil([&] { return master.command("ulto fetched 0").rfind("size", 0) == 0; }, 5000));
  const std::vector<std::string> got = master.lines("ulto fetched 0");
  ASSERT_EQ(got.size(), 2u);
  std::vector<uint8_t> liveMap;
  ASSERT_TRUE(qxsim::parseHex(got[1], &liveMap));
  UltoMap fromA;
  fromA.processUltoMapFile(liveMap.data(), static_cast<uint32_t>(liveMap.size()));
  ASSERT_GT(fromA.submapsList.count(), 0);
  ASSERT_GT(fromA.beaconsList.count(), 0);

  ASSERT_TRUE(master.ok("ulto sendfetched 1 2 0"));
  EXPECT_EQ(waitRestart(1), 110) << modems[1]->allConsoles();
  const std::string progress = master.lines("ulto progress 1").at(0);
  const size_t items = (liveMap.size() + 99) / 100;
  EXPECT_EQ(progress, "acked " + std::to_string(items) + " total " + std::to_string(items) + " resent 0");
  EXPECT_NE(modems[1]->allConsoles().find("Ultomap saved (map)\r"), std::string::npos);
  UltoMap storeB;
  readStore(1, &storeB);
  EXPECT_EQ(storeB.getSubmapsCount(7), fromA.submapsList.count());
  EXPECT_EQ(storeB.getBeaconsCount(7), fromA.beaconsList.count());
  EXPECT_EQ(storeB.getSubmapsCount(2), 1) << "its own map 2 stays";

  // Map 2 is in B's store: the list moves B to it, once.
  ASSERT_TRUE(repeatList("0xA10001:255 0xA20002:2", [&] { return !modems[1]->running(); }));
  EXPECT_EQ(waitRestart(1), 108) << modems[1]->allConsoles();
  EXPECT_NE(modems[1]->allConsoles().find("   Save map 2 from ultomap:\r\n"), std::string::npos);
  ASSERT_TRUE(repeatList("0xA10001:255 0xA20002:2", [&] {
    return modems[1]->console().find("Ulto network enter confirmed \r") != std::string::npos;
  })) << modems[1]->console();
  qxtest::sleepMs(300);
  EXPECT_TRUE(modems[1]->running()) << "the same map id again restarts nothing";
  EXPECT_EQ(modems[1]->starts(), 3);
}

namespace {

// Four beacons at the corners of a 10 m square and a mobile standing inside, exact ranges.
std::string squareWorld() {
  const int corners[4][2] = {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}};
  std::string w;
  for (int b = 1; b <= 4; b++) w += "dev add " + std::to_string(b) + " type 22 announce\n";
  w += "dev add 20 type 23 announce\n";
  for (int b = 1; b <= 4; b++)
    w += "measure place " + std::to_string(b) + " " + std::to_string(corners[b - 1][0]) + " " +
         std::to_string(corners[b - 1][1]) + " 0\n";
  return w + "measure place 20 4000 3000 0\n";
}

struct Xyz {
  int32_t x, y, z;
  bool operator<(const Xyz& o) const { return std::tie(x, y, z) < std::tie(o.x, o.y, o.z); }
};

int32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

TEST_F(UltoNetworkRun, TheStreamedMobileOfAModemIsInItsPositionRecords) {
  std::ofstream(dir.file("world")) << squareWorld();
  startAll(2, {{0, dir.file("world")}}, "01010200000220a10700000000000000000000000000");
  ASSERT_TRUE(master.ok("ulto interval 500"));
  ASSERT_TRUE(master.ok("ulto list 0xA10001:255 0xA20002:255"));
  ASSERT_TRUE(master.ok("ulto start"));
  // The x, y, z of every millimetre position frame A's board carried to its UART: 0x0011,
  // or 0x0081 with the 64-bit time stamp that these settings choose.
  std::set<Xyz> streamed;
  auto collect = [&] {
    for (const std::string& l : master.lines("board 0 captures 14")) {
      std::istringstream in(l);
      std::string t, c, w, hex;
      in >> t >> c;
      while (in >> w) hex += w;
      std::vector<uint8_t> p;
      // [size][FF 47][code, 16 bits][n][stamp, 4 or 8 bytes][x][y][z]...
      if (!qxsim::parseHex(hex, &p) || p.size() < 26 || p[4] != 0x00 || (p[3] != 0x11 && p[3] != 0x81)) continue;
      const size_t x = p[3] == 0x11 ? 10 : 14;
      streamed.insert({le32(p, x), le32(p, x + 4), le32(p, x + 8)});
    }
  };
  std::vector<Xyz> records;
  ASSERT_TRUE(qxtest::waitUntil(
      [&] {
        collect();
        records.clear();
        for (const Reply& r : replies(29))
          if (r.modem == 0 && r.data.size() >= 28 && r.data[0] == 5)
            for (size_t at = 4; at + 24 <= r.data.size(); at += 24)
              if (r.data[at] == 20) records.push_back({le32(r.data, at + 9), le32(r.data, at + 13), le32(r.data, at + 17)});
        // Until one record holds the mobile's fix (it stands at 4000, 3000, 0).
        for (const Xyz& r : records)
          if (std::abs(r.x - 4000) < 50 && std::abs(r.y - 3000) < 50) return true;
        return false;
      },
      60000))
      << modems[0]->console();
  collect();
  for (const Xyz& r : records) EXPECT_EQ(streamed.count(r), 1u) << r.x << " " << r.y << " " << r.z;
  for (const Reply& r : replies(29)) {
    if (r.modem == 1) {
      EXPECT_EQ(r.data.at(0), 4) << "B has no mobile: its id-4 frames alone";
    }
  }
}

TEST_F(UltoNetworkRun, BadItemsAndAnOverlongPayloadSizeChangeNothing) {
  startAll(2);
  ASSERT_TRUE(repeatList("0xA10001:255 0xA20002:255", [&] {
    return modems[1]->console().find("Ulto network enter confirmed \r") != std::string::npos;
  })) << modems[1]->console();
  // Items of file size 0 and 4,000,001, one whose payload size names more than came,
  // and one shorter than its header.
  for (const char* raw : {"34000d00000002000000000000000000", "34000e000000020001093d000000000000",
                          "3400640000000200640000000000000000", "34000c000000000000000000000000"})
    ASSERT_TRUE(master.ok(std::string("ulto raw 1 ") + raw)) << raw;
  ASSERT_TRUE(master.ok("ulto plsize 40"));
  ASSERT_TRUE(master.ok("ulto first 30"));
  ASSERT_TRUE(master.ok("ulto shifts 20"));
  ASSERT_TRUE(master.ok("ulto tr"));
  ASSERT_TRUE(modems[1]->waitFor("PL=40, P[0]=0 \r\n")) << modems[1]->console();
  ASSERT_TRUE(waitReplies(29, 2));
  for (const Reply& r : replies(29)) EXPECT_EQ(r.data[1] | r.data[2] << 8, r.modem == 0 ? 30 : 50);
  for (const Reply& r : replies(30)) EXPECT_NE(r.code, 53) << "no item was acknowledged";
  EXPECT_EQ(modems[1]->console().find("File item"), std::string::npos);
  EXPECT_NE(modems[1]->console().find("Bad multi-modem reply: size 17 \r\n"), std::string::npos);
  EXPECT_TRUE(modems[1]->running());
}
