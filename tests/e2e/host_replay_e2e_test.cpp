// Golden replay: the real orbinode with the simulated motherboard and its radio world,
// a frozen map of three beacons and a mobile, one geofencing zone and hard-default
// settings; qx_hostreplay replays the script beside this test and every answer must
// match its expected bytes. The radio counters of a device grow with every cycle, so
// the time they are read at would decide their bytes: they are checked apart. After a reviewed change of behaviour:
//   QX_REWRITE_GOLDEN=1 build/host/e2e_tests --gtest_filter='HostReplayE2e*'
// rewrites the script's answers; commit it with the change.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/host/host_replay.h"
#include "support/orbinode_process.h"
#include "support/qx_host_run.h"
#include "support/sim_world_reads.h"
#include "support/startable_board.h"
#include "support/temp_dir.h"
#include "support/zones_golden.h"

namespace {

const char* const kWorld[] = {
    "dev add 5 type 22 version 7.40.1 cpu 050505050505050505050505",
    "dev add 6 type 22 version 7.40.1 cpu 060606060606060606060606",
    "dev add 7 type 22 version 7.40.1 cpu 070707070707070707070707",
    "dev add 20 type 23 version 6.3.0 cpu 141414141414141414141414",
};

constexpr size_t kDevices = sizeof kWorld / sizeof kWorld[0];
constexpr uint8_t kMobile = 20;

class HostReplayE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    ASSERT_TRUE(qxtest::configureStartableBoard(sim));
    for (const char* line : kWorld) ASSERT_TRUE(sim.ok(line)) << line;
    const std::string map = qxtest::readFile(std::string(QX_TEST_DATA_DIR) + "/mapfiles/map_frozen_triangle.bin");
    ASSERT_FALSE(map.empty());
    write("map.bin", map);
    const std::vector<uint8_t>& zones = qxtest::zonesGoldenFile();
    write("zones.bin", std::string(zones.begin(), zones.end()));
    ASSERT_TRUE(node.start(dir.path(), &sim));
    ASSERT_TRUE(node.waitStarted()) << node.console();
    // The answers about devices are recorded once the modem has taken every device in:
    // each has announced itself, been read and been set in a devices list, after which it
    // stops announcing and its record no longer changes between passes.
    ASSERT_TRUE(qxtest::waitUntil([&] { return qxtest::countOf(sim.command("dev list"), " listed\n") == kDevices; }, 15000))
        << sim.command("dev list") << node.console();
    // And once the mobile's first cycle is over: its ranges (none, the world has no
    // places) then decide what the position records hold.
    ASSERT_TRUE(qxtest::waitUntil(
        [&] {
          for (const auto& tr : qxtest::capturedTimeResets(sim))
            if (tr.second.transmitter == kMobile) return true;
          return false;
        },
        15000))
        << node.console();
    qxtest::sleepMs(500);
  }
  void TearDown() override {
    node.signal(SIGTERM);
    node.waitExit();
  }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir.file(name), std::ios::binary) << bytes;
  }

  // Replays script; its exit status, the output in *out.
  int replay(const std::string& script, std::string* out) {
    return qxtest::runHostProgram("qx_hostreplay", dir.path(), {script, dir.file("recorded.txt")}, "host.txt", out,
                                  120000);
  }

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
};

TEST_F(HostReplayE2e, EveryAnswerMatchesTheGoldenScript) {
  const std::string golden = std::string(QX_E2E_TEST_DIR) + "/host_replay_golden.txt";
  const std::string script = qxtest::readFile(golden);
  ASSERT_NE(script.find("usb ff 03 00 fe 00 00 31 e4\nanswer ff 03 08 42 07 00 00 86 2e 01 00 19 c4\n"),
            std::string::npos);
  ASSERT_NE(script.find("usb ff 03 01 12 00 00 f1 ed\nanswer ff 03 08 3c 00 00 00 00 0e 00 00 c0 be\n"),
            std::string::npos);
  std::string out;
  const int status = replay(golden, &out);
  EXPECT_EQ(node.console().find("Load map error"), std::string::npos) << node.console();
  EXPECT_EQ(node.console().find("Load zones error"), std::string::npos) << node.console();
  if (std::getenv("QX_REWRITE_GOLDEN")) {
    std::ofstream(golden, std::ios::trunc) << qxtest::readFile(dir.file("recorded.txt"));
    GTEST_SKIP() << "rewrote " << golden;
  }
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("replay: 33 requests, 0 differ\n"), std::string::npos) << out;
}

// The same requests over RS485 get the same answers byte for byte.
TEST_F(HostReplayE2e, OverRs485EveryAnswerIsTheSame) {
  std::istringstream in(qxtest::readFile(std::string(QX_E2E_TEST_DIR) + "/host_replay_golden.txt"));
  std::string rs485;
  size_t requests = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("usb ", 0) == 0) {
      line = "rs485 " + line.substr(4);
      requests++;
    }
    rs485 += line + "\n";
  }
  ASSERT_EQ(requests, 33u);
  write("rs485.txt", rs485);
  std::string out;
  EXPECT_EQ(replay(dir.file("rs485.txt"), &out), 0) << out;
  EXPECT_NE(out.find("replay: 33 requests, 0 differ\n"), std::string::npos) << out;
}

// A beacon's routed-device record: its settings bytes stay as the map set them, while
// the counters of radio requests sent to it and of those that failed only grow as the
// cycle goes on, and none failed: every device answers the time resets that name it.
TEST_F(HostReplayE2e, ABeaconsRadioCountersOnlyGrow) {
  const std::string request = "usb 05 03 02 50 02 00 44 87\n";
  write("counters.txt", request + request);
  std::string out;
  replay(dir.file("counters.txt"), &out);
  std::vector<qxsim::ReplayStep> steps;
  std::string why;
  ASSERT_TRUE(qxsim::parseReplayScript(qxtest::readFile(dir.file("recorded.txt")), &steps, &why)) << why << out;
  ASSERT_EQ(steps.size(), 2u);
  constexpr size_t kHead = 3, kSize = 28, kRequests = kHead + 6, kFails = kHead + 8;
  auto u16 = [](const qxsim::Bytes& a, size_t at) { return static_cast<unsigned>(a[at] | a[at + 1] << 8); };
  unsigned lastRequests = 0, lastFails = 0;
  for (const qxsim::ReplayStep& step : steps) {
    ASSERT_EQ(step.answers.size(), 1u) << out;
    qxsim::Bytes a = step.answers[0];
    ASSERT_EQ(a.size(), kHead + kSize + 2);
    const unsigned requests = u16(a, kRequests), fails = u16(a, kFails);
    EXPECT_GT(requests, 0u) << "the cycle's time resets name it as the transmitter";
    EXPECT_EQ(fails, 0u) << "of " << requests;
    EXPECT_GE(requests, lastRequests);
    EXPECT_GE(fails, lastFails);
    lastRequests = requests;
    lastFails = fails;
    // Without the counters and the CRC the record is the map's.
    std::fill(a.begin() + kRequests, a.begin() + kFails + 2, 0);
    a.resize(kHead + kSize);
    qxsim::Bytes settled = {0x05, 0x03, 0x1c, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x0a};
    settled.resize(kHead + kSize, 0);
    EXPECT_EQ(a, settled);
  }
}

}  // namespace
