// The orbinode binary against the simulated motherboard program: start-up, the retries
// of the start-up reads, signals, the test line, the motherboard's reboot request and a
// missing motherboard.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sim/mboard/sim_motherboard.h"
#include "support/orbinode_process.h"
#include "support/temp_dir.h"

using qxtest::countOf;
using qxtest::sleepMs;

namespace {

// Radio settings (address 1, band 1, profile 2, channel 0, no FEC, chip 2, 38400 bit/s)
// and versions v2.5.1 with a CPU id.
const char* const kRadio = "01010200000200960000000000000000000000000000";
const char* const kVersions = "050201000000a1b2c3d4e5f60718293a4b5c0000000000000000000000000000";

const char* const kStartUpLines[] = {
    "Orbinode V7.660\r\n",
    "GPIO lib loaded \r",
    "Resetting motherboard \r",
    "Initialize sleep module...  \r",
    "Reading settings and map \r",
    "Reading radio settings \r\n ",
    "Reading motherboard versions \r\n ",
    "Initialize router communication module...  \r",
    "Initialize slave communication module...  \r",
    "UART configuring...  \r",
    "Initialize network...  \r",
    "Reading ultomap..  \r",
    "Starting execution \r",
};

const char* const kClosing = "\r\nClosing orbinode \r";
const char* const kHostTrace = "Received external request size:";

// The function code of the cycle's time reset (the frame every device hears).
constexpr uint8_t kTimeResetFunction = 81;

std::vector<int> commandsOf(const std::vector<qxtest::SimCapture>& caps, size_t n) {
  std::vector<int> out;
  for (size_t i = 0; i < caps.size() && i < n; i++) out.push_back(caps[i].cmd);
  return out;
}

class OrbinodeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    ASSERT_TRUE(sim.ok(std::string("set radio ") + kRadio));
    ASSERT_TRUE(sim.ok(std::string("set versions ") + kVersions));
    ASSERT_TRUE(sim.ok("set voltage 3300"));
  }

  void startOrbinode(qxtest::Env env = {}) {
    ASSERT_TRUE(node.start(dir.path(), &sim, env));
    ASSERT_TRUE(node.waitStarted()) << node.console();
  }

  // Two Ctrl+C a fifth of a second apart.
  int closeWithTwoCtrlC() {
    node.signal(SIGINT);
    sleepMs(200);
    node.signal(SIGINT);
    return node.waitExit();
  }

  bool simQueueEmpty() { return sim.command("status").find(" queued 0 ") != std::string::npos; }

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
};

TEST_F(OrbinodeRun, StartsUpInOrderResetsTheMotherboardAndPolls) {
  startOrbinode();
  sleepMs(200);
  std::string c = node.console();
  EXPECT_EQ(c.rfind(kStartUpLines[0], 0), 0u) << c;
  size_t at = 0;
  for (const char* line : kStartUpLines) {
    size_t p = c.find(line, at);
    ASSERT_NE(p, std::string::npos) << "missing or out of order: " << line << "\nconsole:\n" << c;
    at = p + std::strlen(line);
  }

  std::vector<std::string> resets = sim.reportLines("resets");
  ASSERT_EQ(resets.size(), 1u);
  double bootTime = 0;
  int pulseMs = 0, mode = -1;
  std::sscanf(resets[0].c_str(), "%lf %d %d", &bootTime, &pulseMs, &mode);
  EXPECT_GE(pulseMs, 490);
  EXPECT_LE(pulseMs, 650);
  EXPECT_EQ(mode, 0);

  std::vector<qxtest::SimCapture> caps = sim.captures();
  ASSERT_GT(caps.size(), 23u);
  EXPECT_EQ(commandsOf(caps, 3), (std::vector<int>{13, 22, 19}));
  EXPECT_GT(caps[0].time, bootTime);
  // The first pass polls and then streams the first beacons frame; then only polls
  // until the next beacons frame 10 s later, but for the cycle: the free slot before
  // each time reset (radio broadcasts, command 11, the devices list first, and
  // anybody-home broadcasts, command 12), the time reset itself (command 11 carrying
  // function 81) and the read of when it went on air (command 17) after it.
  EXPECT_EQ(caps[3].cmd, 1);
  EXPECT_EQ(caps[4].cmd, 14);
  std::vector<int> slotCommands;
  size_t timeResets = 0, syncReads = 0;
  for (size_t i = 5; i < caps.size(); i++) {
    qxsim::Bytes payload;
    ASSERT_TRUE(qxsim::parseHex(caps[i].payloadHex, &payload)) << caps[i].payloadHex;
    // A transmit command's radio frame starts at byte 2.
    const bool timeReset = caps[i].cmd == 11 && payload.size() > 2 && payload[2] == kTimeResetFunction;
    if (timeReset) {
      timeResets++;
    } else if (caps[i].cmd == 17) {
      syncReads++;
      EXPECT_EQ(syncReads, timeResets) << "a read follows each time reset, request " << i;
    } else if (caps[i].cmd == 11 || caps[i].cmd == 12) {
      slotCommands.push_back(caps[i].cmd);
    } else {
      ASSERT_EQ(caps[i].cmd, 1) << "request " << i;
    }
  }
  ASSERT_FALSE(slotCommands.empty());
  EXPECT_EQ(slotCommands[0], 11) << "the devices list opens the first free slot";
  EXPECT_GT(timeResets, 0u);
  EXPECT_GE(syncReads + 1, timeResets) << "only the last time reset may still wait for its read";

  EXPECT_EQ(closeWithTwoCtrlC(), 0);
}

TEST_F(OrbinodeRun, RadioSettingsFailingThreeTimesAreReadAgainAtTheFirstPoll) {
  ASSERT_TRUE(sim.ok("fault 13 error 4 3"));
  startOrbinode();
  sleepMs(100);
  EXPECT_EQ(commandsOf(sim.captures(), 8), (std::vector<int>{13, 13, 13, 22, 19, 13, 1, 14}));
  EXPECT_EQ(sim.captures(13).size(), 4u);
  EXPECT_EQ(countOf(node.console(), "Failed read CC radio settings \r"), 3u);
}

TEST_F(OrbinodeRun, VersionsFailingThreeTimesAreReadAgainAtTheOneSecondTick) {
  ASSERT_TRUE(sim.ok("fault 22 error 4 3"));
  startOrbinode();
  ASSERT_TRUE(qxtest::waitUntil([&] { return sim.captures(22).size() >= 4; }, 3000));
  std::vector<qxtest::SimCapture> caps = sim.captures();
  EXPECT_EQ(commandsOf(caps, 6), (std::vector<int>{13, 22, 22, 22, 19, 1}));
  double firstPoll = caps[5].time;
  double reread = sim.captures(22)[3].time;
  EXPECT_GT(reread - firstPoll, 0.95);
  EXPECT_LT(reread - firstPoll, 1.5);
  sleepMs(1200);  // read once: the next tick does not read them again
  EXPECT_EQ(sim.captures(22).size(), 4u);
}

TEST_F(OrbinodeRun, OneCtrlCTogglesDebugAndKeepsRunningAsDoesASecondOneLater) {
  startOrbinode();
  ASSERT_TRUE(node.signal(SIGINT));
  double firstCtrlC = qxtest::monotonicNow();
  sleepMs(100);
  ASSERT_TRUE(sim.ok("inject host 1 - ff0312"));
  EXPECT_TRUE(node.waitFor(kHostTrace, 3000)) << "debug output not on after one Ctrl+C";
  EXPECT_TRUE(node.running());

  sleepMs(static_cast<int>((firstCtrlC + 1.5 - qxtest::monotonicNow()) * 1000));
  ASSERT_TRUE(node.signal(SIGINT));
  sleepMs(200);
  EXPECT_TRUE(node.running()) << "two Ctrl+C 1.5 s apart stopped the program";
  ASSERT_TRUE(sim.ok("inject host 1 - ff0312"));
  ASSERT_TRUE(qxtest::waitUntil([&] { return simQueueEmpty(); }, 2000));
  sleepMs(1200);  // the 1 s tick flushes the console
  EXPECT_EQ(countOf(node.console(), kHostTrace), 1u) << "debug output not off after the second Ctrl+C";
  EXPECT_EQ(node.console().find(kClosing), std::string::npos);
}

TEST_F(OrbinodeRun, TwoCtrlCWithinOneSecondCloseWithStatusZero) {
  startOrbinode();
  EXPECT_EQ(closeWithTwoCtrlC(), 0);
  std::string c = node.console();
  ASSERT_GE(c.size(), std::strlen(kClosing));
  EXPECT_EQ(c.substr(c.size() - std::strlen(kClosing)), kClosing);
}

TEST_F(OrbinodeRun, SigtermEndsWithStatusOne) {
  startOrbinode();
  ASSERT_TRUE(node.signal(SIGTERM));
  EXPECT_EQ(node.waitExit(), 1);
  EXPECT_EQ(node.console().find("Closing orbinode"), std::string::npos);
}

// Console text waits in the stdio buffer for up to a second (the 1 s tick flushes it);
// a SIGTERM must not throw it away.
TEST_F(OrbinodeRun, SigtermKeepsTheLinesPrintedJustBeforeIt) {
  startOrbinode();
  ASSERT_TRUE(node.signal(SIGINT));  // debug output on: a host request prints its trace
  sleepMs(100);
  ASSERT_TRUE(sim.ok("inject host 1 - ff0312"));
  double end = qxtest::monotonicNow() + 3.0;
  while (!simQueueEmpty() && qxtest::monotonicNow() < end) {
  }
  ASSERT_TRUE(node.signal(SIGTERM));
  EXPECT_EQ(node.waitExit(), 1);
  std::string c = node.console();
  EXPECT_EQ(countOf(c, kHostTrace), 1u) << c;
  EXPECT_EQ(c.find("Closing orbinode"), std::string::npos);
}

TEST_F(OrbinodeRun, SigtermEndsTheProcessEvenWhenNoPassComes) {
  startOrbinode();
  ASSERT_TRUE(sim.signal(SIGSTOP));  // the next exchange waits for an answer forever
  sleepMs(50);
  EXPECT_TRUE(node.signal(SIGTERM));
  const int status = node.waitExit(3000);
  ASSERT_TRUE(sim.signal(SIGCONT));
  EXPECT_EQ(status, 1);
}

TEST_F(OrbinodeRun, TestLineTogglesOncePerSecond) {
  startOrbinode();
  double started = qxtest::monotonicNow();
  sleepMs(3400);
  std::vector<std::string> events = sim.reportLines("testline");
  // The first event is the line set up low; each later one is a tick's toggle.
  ASSERT_GE(events.size(), 4u);
  double prevTime = 0;
  int prevLevel = -1;
  for (size_t i = 0; i < events.size(); i++) {
    double t = 0;
    int level = -1;
    std::sscanf(events[i].c_str(), "%lf %d", &t, &level);
    SCOPED_TRACE(events[i]);
    if (i == 0) {
      EXPECT_EQ(level, 0);
    } else {
      EXPECT_EQ(level, 1 - prevLevel);
      double sincePrevious = i == 1 ? t - started : t - prevTime;
      EXPECT_NEAR(sincePrevious, 1.0, 0.3);
    }
    prevTime = t;
    prevLevel = level;
  }
}

TEST_F(OrbinodeRun, MotherboardHoldingTheResetLineRebootsOnTheSixthPass) {
  startOrbinode();
  ASSERT_TRUE(sim.ok("set reboot 1"));
  EXPECT_EQ(node.waitExit(), 250);
  EXPECT_NE(node.console().find("External HW reset\r"), std::string::npos) << node.console();
  EXPECT_EQ(qxtest::readFile(node.root() + "/reboot.log"), "reboot\n");

  double heldSince = 0;
  for (const std::string& l : sim.reportLines("log"))
    if (l.find("holding the reset line low") != std::string::npos) heldSince = std::atof(l.c_str());
  ASSERT_GT(heldSince, 0);
  size_t pollsAfter = 0;
  for (const qxtest::SimCapture& c : sim.captures(1))
    if (c.time > heldSince) pollsAfter++;
  // Five passes read the line low and poll; the sixth reboots before its poll. The
  // line may go low between a pass's check and its poll, which adds that poll.
  EXPECT_GE(pollsAfter, 5u);
  EXPECT_LE(pollsAfter, 6u);
}

TEST(OrbinodeStart, FailingGpioLibraryEndsWithStatusOneBeforeAnyMotherboardAccess) {
  TempDir simDir;
  qxtest::MbsimProcess sim;
  ASSERT_TRUE(sim.start(simDir.path()));
  struct Case {
    const char* sysOptions;  // nullptr: no file
    const char* banner;
  };
  for (const Case& c : {Case{nullptr, "Orbinode V7.660\r\n"}, Case{"1", "Orbinode V7.660i\r\n"}}) {
    SCOPED_TRACE(c.banner);
    TempDir dir;
    if (c.sysOptions) std::ofstream(dir.file("sys_options")) << c.sysOptions;
    qxtest::OrbinodeProcess node;
    ASSERT_TRUE(node.start(dir.path(), &sim, {{"QX_WIRINGPI_FAIL", "1"}}));
    EXPECT_EQ(node.waitExit(), 1);
    EXPECT_EQ(node.console(), std::string(c.banner) + "Failed load wiringPi \r");
  }
  EXPECT_TRUE(sim.reportLines("captures").empty());
  EXPECT_TRUE(sim.reportLines("resets").empty());
  EXPECT_TRUE(sim.reportLines("testline").empty());
  EXPECT_TRUE(sim.reportLines("log").empty());
}

TEST(OrbinodeStart, WithoutTheMotherboardEveryPassTimesOutAndTheProgramRuns) {
  const std::string pass =
      "SPI TX timeout\rFailed SPI exchange \rFailed read CC radio settings \rSPI TX timeout\rFailed SPI exchange \r";
  TempDir dir;
  qxtest::OrbinodeProcess node;
  ASSERT_TRUE(node.start(dir.path(), nullptr));
  ASSERT_TRUE(node.waitFor("Starting execution \r", 8000)) << node.console();
  auto loopOutput = [&] {
    std::string c = node.console();
    return c.substr(c.find("Starting execution \r") + std::strlen("Starting execution \r"));
  };
  ASSERT_TRUE(qxtest::waitUntil([&] { return countOf(loopOutput(), pass) >= 3; }, 8000)) << loopOutput();
  EXPECT_TRUE(node.running());

  std::string out = loopOutput();
  size_t whole = out.size() / pass.size();
  for (size_t i = 0; i < whole; i++) ASSERT_EQ(out.substr(i * pass.size(), pass.size()), pass) << "pass " << i;
  EXPECT_EQ(pass.compare(0, out.size() % pass.size(), out, whole * pass.size(), std::string::npos), 0);

  node.signal(SIGINT);
  sleepMs(200);
  node.signal(SIGINT);
  EXPECT_EQ(node.waitExit(), 0);
}

}  // namespace
