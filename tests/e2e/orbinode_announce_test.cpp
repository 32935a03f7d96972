// The orbinode binary against the simulated motherboard program with a radio world
// file: devices that announce themselves join the device table, each with exactly one
// read of its versions and CPU id, and every announcement is acknowledged as one; a
// spoilt announcement, or a frozen map with adding off, brings no read; with debug
// output on, every answer's result code is printed.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "router/router.h"
#include "sim/mboard/sim_motherboard.h"
#include "sim/radio/sim_radio_frame.h"
#include "sim/radio/sim_telemetry.h"
#include "soft_functions/cflash.h"
#include "support/orbinode_process.h"
#include "support/settings_file.h"
#include "support/temp_dir.h"

namespace {

const char* const kRadio = "01010200000200960000000000000000000000000000";

// Two beacons and a mobile beacon that announce, a device that does not (its frames are
// sent by hand) and one the modem never lists.
const char* const kWorld =
    "dev add 31 type 22 version 6.4.1 cpu 0a0b0c0d0e0f101112131415 announce\n"
    "dev add 32 type 22 version 6.4.1 cpu 1a1b1c1d1e1f202122232425 announce\n"
    "dev add 40 type 23 version 6.4.1 cpu 2a2b2c2d2e2f303132333435 announce\n"
    "dev add 33 type 22 version 6.4.1 cpu 3a3b3c3d3e3f404142434445\n";

constexpr size_t kAnnouncing = 3;

// Captured payloads of one command: the hex after "<time> <cmd> ".
std::vector<qxsim::Bytes> payloadsOf(qxtest::MbsimProcess& sim, int cmd) {
  std::vector<qxsim::Bytes> out;
  for (const std::string& l : sim.reportLines("captures " + std::to_string(cmd))) {
    std::istringstream in(l);
    double t;
    int c;
    in >> t >> c;
    std::string hex, b;
    while (in >> b) hex += b;
    qxsim::Bytes p;
    if (qxsim::parseHex(hex, &p)) out.push_back(p);
  }
  return out;
}

class OrbinodeAnnounce : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir.file("world")) << kWorld;
    ASSERT_TRUE(sim.start(dir.path(), "", dir.file("world")));
    ASSERT_TRUE(sim.setBoard(kRadio));
  }

  void startOrbinode() {
    ASSERT_TRUE(node.start(dir.path(), &sim));
    ASSERT_TRUE(node.waitStarted()) << node.console();
  }

  // Reads of 0xFE01 handed to the board, by destination.
  std::map<uint8_t, int> versionReads() {
    std::map<uint8_t, int> n;
    for (const qxsim::Bytes& p : payloadsOf(sim, 11))
      if (p.size() >= 5 && p[2] == 3 && p[3] == 0x01 && p[4] == 0xFE) n[p[0]]++;
    return n;
  }
  // Acknowledgements of device answers as announcements: [1][0].
  size_t announcementAcks() {
    size_t n = 0;
    for (const qxsim::Bytes& p : payloadsOf(sim, 8)) n += p == qxsim::Bytes{1, 0};
    return n;
  }
  // Makes the non-announcing device send a function-91 frame whose embedded frame's
  // CRC is spoilt.
  void spoiltAnnouncement() {
    const qxsim::Bytes f = qxsim::simAnnouncement(33, true);
    ASSERT_TRUE(sim.ok("dev send 33 " + qxsim::toHex(qxsim::Bytes(f.begin() + 1, f.end() - 2))));
  }
  void reannounce() {
    // A type change makes a device announce itself again, as after a reset.
    for (const char* line : {"dev 31 type 22", "dev 32 type 22", "dev 40 type 23"}) ASSERT_TRUE(sim.ok(line)) << line;
  }

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
};

TEST_F(OrbinodeAnnounce, EachAnnouncingDeviceIsReadOnceAndEveryAnnouncementAcknowledged) {
  // The world file's devices announced themselves when the simulator started.
  startOrbinode();
  spoiltAnnouncement();
  ASSERT_TRUE(node.waitFor(" Init mobile beacon...", 5000)) << node.console();
  ASSERT_TRUE(node.waitFor("  done\r", 5000)) << node.console();
  ASSERT_TRUE(qxtest::waitUntil([&] { return versionReads().size() >= kAnnouncing; }, 5000));
  ASSERT_TRUE(qxtest::waitUntil([&] { return announcementAcks() >= kAnnouncing + 1; }, 5000));
  qxtest::sleepMs(500);  // any second read would have gone by now
  const std::map<uint8_t, int> reads = versionReads();
  EXPECT_EQ(reads, (std::map<uint8_t, int>{{31, 1}, {32, 1}, {40, 1}})) << "none for the spoilt announcement";
  EXPECT_EQ(announcementAcks(), kAnnouncing + 1) << "the spoilt one is acknowledged as an announcement too";
  EXPECT_EQ(qxtest::countOf(node.console(), " Init mobile beacon..."), 1u);
}

TEST_F(OrbinodeAnnounce, AFrozenMapWithAddingOffReadsNobody) {
  // The settings file as the modem writes it, with the map frozen and adding off.
  qxtest::writeSettingsFile(dir.file("settings.bin"), [] {
    saveable_data_cflash.router_saveable.controlWord |= RCW_MAP_FROZEN | RCW_ADDING_DEVICES_OFF;
  });
  startOrbinode();
  ASSERT_TRUE(qxtest::waitUntil([&] { return announcementAcks() >= kAnnouncing; }, 5000)) << "heard";
  qxtest::sleepMs(500);
  EXPECT_TRUE(versionReads().empty());
  EXPECT_EQ(node.console().find("Save ctrl word"), std::string::npos) << "the file was taken as it is";
  EXPECT_EQ(node.console().find(" Init mobile beacon..."), std::string::npos);
}

TEST_F(OrbinodeAnnounce, WithDebugOnInjectedFramesPrintTheirResultCode) {
  startOrbinode();
  ASSERT_TRUE(node.signal(SIGINT));
  qxtest::sleepMs(200);  // the toggle takes effect at the next pass
  ASSERT_TRUE(sim.ok("dev send 33 5d0000"));  // not listed: 2
  ASSERT_TRUE(node.waitFor("Result code: 2 \r\n", 3000)) << node.console();
  reannounce();
  ASSERT_TRUE(node.waitFor("Result code: 12 \r\n", 3000)) << node.console();
  ASSERT_TRUE(qxtest::waitUntil([&] { return versionReads().count(31) != 0; }, 5000));
  ASSERT_TRUE(sim.ok("dev send 31 5d0000"));  // a listed device's frequency-shift answer: 0
  ASSERT_TRUE(node.waitFor("Result code: 0 \r\n", 3000)) << node.console();
  ASSERT_TRUE(sim.ok("dev send 31 5d000000"));  // one byte too many: 3
  EXPECT_TRUE(node.waitFor("Result code: 3 \r\n", 3000)) << node.console();
}

}  // namespace
