// The orbinode binary's stream frames on the simulated motherboard's UART (command 14),
// with no devices: the beacons frame of every 10 s, held back while the UART is busy,
// and the stream dump tool reading them from the simulator.
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>

#include <string>
#include <vector>

#include "protocols/pi2mboard.h"
#include "sim/mboard/sim_motherboard.h"
#include "support/startable_board.h"
#include "support/temp_dir.h"
#include "utils/gen_utils.h"

using qxtest::countOf;

namespace {

// Factory settings stream millimetre beacons; no beacon is known, so k = 0.
const char* const kEmptyBeaconsSpiFrame = "01 0E 09 08 FF 47 12 00 01 00 A4 F3 5A CD";

// The whole SPI request of a captured command-14 payload.
qxsim::Bytes spiFrameOf(const qxtest::SimCapture& c) {
  qxsim::Bytes payload;
  EXPECT_TRUE(qxsim::parseHex(c.payloadHex, &payload));
  qxsim::Bytes frame;
  frame.push_back(0x01);
  frame.push_back(static_cast<uint8_t>(c.cmd));
  frame.push_back(static_cast<uint8_t>(payload.size()));
  for (uint8_t b : payload) frame.push_back(b);
  const uint16_t crc = calc_crc16(frame.data(), static_cast<uint16_t>(frame.size()));
  frame.push_back(static_cast<uint8_t>(crc));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  return frame;
}

class OrbinodeStream : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    ASSERT_TRUE(qxtest::configureStartableBoard(sim));
    ASSERT_TRUE(node.start(dir.path(), &sim));
    ASSERT_TRUE(node.waitStarted()) << node.console();
    ASSERT_TRUE(qxsim::parseHex(kEmptyBeaconsSpiFrame, &expected));
  }
  void TearDown() override {
    node.signal(SIGINT);
    qxtest::sleepMs(200);
    node.signal(SIGINT);
    EXPECT_EQ(node.waitExit(), 0);
  }

  // The simulator keeps only its newest captures (the modem polls thousands of times a
  // second), so the frames are collected as they come.
  void collect() {
    for (const std::string& line : sim.reportLines("captures 14")) {
      qxtest::SimCapture c;
      std::istringstream in(line);
      in >> c.time >> c.cmd;
      std::getline(in, c.payloadHex);
      if (frames.empty() || c.time > frames.back().time) frames.push_back(c);
    }
  }
  bool waitForFrames(size_t n, int timeoutMs) {
    return qxtest::waitUntil(
        [&] {
          collect();
          return frames.size() >= n;
        },
        timeoutMs);
  }

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
  qxsim::Bytes expected;
  std::vector<qxtest::SimCapture> frames;
};

TEST_F(OrbinodeStream, EmptyBeaconsFrameEveryTenSeconds) {
  const std::string out = dir.file("dump.txt");
  qxtest::ChildProcess dump;
  ASSERT_TRUE(dump.start({std::string(QX_BUILD_DIR) + "/qx_streamdump", "--socket", dir.file("mb.ctl")}, dir.path(),
                         out, {}));
  ASSERT_TRUE(waitForFrames(2, 12500));
  ASSERT_EQ(frames.size(), 2u);
  for (const qxtest::SimCapture& f : frames) EXPECT_EQ(spiFrameOf(f), expected) << f.payloadHex;
  EXPECT_NEAR(frames[1].time - frames[0].time, 10.0, 0.2);

  // The dump follows the simulator's captures as they come.
  EXPECT_TRUE(qxtest::waitUntil([&] { return countOf(qxtest::readFile(out), " beacons code=0x0012 k=0 mm\n") == 2; },
                                1000))
      << qxtest::readFile(out);
  EXPECT_TRUE(dump.running());
}

TEST_F(OrbinodeStream, BusyUartDelaysTheBeaconsFrameAndLosesNone) {
  ASSERT_TRUE(waitForFrames(1, 2000));
  const double first = frames.at(0).time;
  // The simulator's capture times are on the same monotonic clock as this test's.
  qxtest::waitUntil([&] { return qxtest::monotonicNow() > first + 8.0; }, 9000);
  ASSERT_TRUE(sim.ok("uartbusy 4000"));
  ASSERT_TRUE(waitForFrames(2, 8000));
  waitForFrames(3, 500);
  ASSERT_EQ(frames.size(), 2u) << "one deferred frame, sent once";
  EXPECT_EQ(spiFrameOf(frames[1]), expected);
  EXPECT_GT(frames[1].time - first, 11.5) << "held back while the UART was busy";
  EXPECT_LT(frames[1].time - first, 12.8);
}

}  // namespace

namespace {

TEST(StreamDump, FileFramesOneLineEach) {
  TempDir dir;
  qxsim::Bytes bytes;
  ASSERT_TRUE(qxsim::parseHex("FF 47 12 00 01 00 A4 F3 77 FF 47 02 00 01 00 A0 34 FF 47 07 00", &bytes));
  {
    std::FILE* f = std::fopen(dir.file("frames.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  qxtest::ChildProcess dump;
  ASSERT_TRUE(
      dump.start({std::string(QX_BUILD_DIR) + "/qx_streamdump", dir.file("frames.bin")}, dir.path(), dir.file("out"), {}));
  ASSERT_EQ(dump.waitExit(5000), 0);
  EXPECT_EQ(qxtest::readFile(dir.file("out")),
            "beacons code=0x0012 k=0 mm\n"
            "junk bytes=1 77\n"
            "bad-crc code=0x0002 bytes=8 FF 47 02 00 01 00 A0 34\n"
            "torn bytes=4 FF 47 07 00\n");
}

}  // namespace
