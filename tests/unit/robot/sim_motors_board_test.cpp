// The motors line's frame codec and the simulated motors board, driven directly by
// request frames and by its control verbs.
#include <gtest/gtest.h>

#include "sim/robot/motors_wire.h"
#include "sim/robot/sim_motors_board.h"
#include "support/fake_clock.h"

using qxsim::MotorsWireFrame;
using qxsim::SimMotorsBoard;
using Bytes = std::vector<uint8_t>;

namespace {

TEST(MotorsWire, EncodesAndTakesFrames) {
  struct Case {
    const char* name;
    Bytes stream;
    bool taken;
    Bytes payload;
    // Bytes still in the stream afterwards. Only an incomplete frame is kept, to wait for the
    // rest; noise, a frame with a bad CRC and a frame of the other direction are dropped.
    size_t left;
  };
  Bytes good = qxsim::motorsWireEncode({0xA5, 40, 0, {0xFF}});
  // The layout on the line: start byte, function (40 is 0x28), status, payload size low byte first
  // (01 00), payload, then two CRC bytes.
  ASSERT_EQ(good, (Bytes{0xA5, 0x28, 0x00, 0x01, 0x00, 0xFF, good[6], good[7]}));
  Bytes badCrc = good;
  badCrc[6] ^= 1;
  Bytes noise{0x00, 0x5A, 0x13};
  Bytes afterNoise = noise;
  afterNoise.insert(afterNoise.end(), good.begin(), good.end());
  // The size bytes 01 02 read as 0x0201. Such a header must be skipped at once: waiting for 513
  // bytes would swallow the good frame behind it.
  Bytes oversized{0xA5, 1, 0, 0x01, 0x02};  // 513 bytes announced
  oversized.insert(oversized.end(), good.begin(), good.end());
  const Case cases[] = {
      {"whole frame", good, true, {0xFF}, 0},
      {"incomplete", Bytes(good.begin(), good.end() - 1), false, {}, good.size() - 1},
      {"bad crc", badCrc, false, {}, 0},
      {"noise first", afterNoise, true, {0xFF}, 0},
      {"oversized size", oversized, true, {0xFF}, 0},
      {"answer start only", qxsim::motorsWireEncode({0x5A, 1, 1, {}}), false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // motorsWireTake removes what it consumes, so each case works on a copy of its stream.
    Bytes stream = c.stream;
    MotorsWireFrame f;
    EXPECT_EQ(qxsim::motorsWireTake(stream, 0xA5, f), c.taken);
    if (c.taken) {
      EXPECT_EQ(f.function, 40);
      EXPECT_EQ(f.payload, c.payload);
    }
    EXPECT_EQ(stream.size(), c.left);
  }
}

class SimMotorsBoardTest : public ::testing::Test {
 protected:
  // One call as the library makes it; the answer's status and payload.
  bool call(const char* function, const Bytes& payload, Bytes* answer = nullptr) {
    int fn = SimMotorsBoard::functionIndex(function);
    EXPECT_GE(fn, 0) << function;
    Bytes request = qxsim::motorsWireEncode({0xA5, static_cast<uint8_t>(fn), 0, payload});
    Bytes stream = board.receive(request.data(), request.size());
    MotorsWireFrame f;
    // A missing answer and a status other than 1 both return false. Without an answer the caller's
    // buffer is left untouched, so a test that must tell the two apart has to call receive itself.
    if (!qxsim::motorsWireTake(stream, 0x5A, f)) return false;
    EXPECT_EQ(f.function, fn);
    if (answer) *answer = f.payload;
    return f.status == 1;
  }
  // Reading telemetry is not free of effects: a read moves a running program along and uses up a
  // scripted page, so the number of calls matters in the tests below.
  Bytes telemetry() {
    Bytes page;
    EXPECT_TRUE(call("qx_get_robot_telemetry", {0xFF}, &page));
    return page;
  }
  // Declared before board, so the fake time exists when the board is built and is still there when
  // it is destroyed.
  FakeClock clock{500.0};
  SimMotorsBoard board;
};

TEST_F(SimMotorsBoardTest, NamesFollowTheLibrarysOrder) {
  // The index is the function byte sent on the line, so a changed order would call a different
  // function. Index 55 is the last name; an unknown name gives -1, and an index past the end gives
  // "unknown" instead of reading outside the table.
  EXPECT_EQ(SimMotorsBoard::functionIndex("qx_api_version"), 0);
  EXPECT_EQ(SimMotorsBoard::functionIndex("qx_set_robot_motors_control2"), 35);
  EXPECT_EQ(SimMotorsBoard::functionIndex("qx_device_is_robot"), 55);
  EXPECT_EQ(SimMotorsBoard::functionIndex("qx_nothing"), -1);
  EXPECT_STREQ(SimMotorsBoard::functionName(55), "qx_device_is_robot");
  EXPECT_STREQ(SimMotorsBoard::functionName(56), "unknown");
}

TEST_F(SimMotorsBoardTest, OnlyItsPagesAreStored) {
  // The request is 0xFF, the page number, the length 32, then the 32 bytes themselves. Page 50 is
  // accepted; page 7 is refused both for writing and for reading, and nothing is kept for it.
  Bytes page{0xFF, 50, 32};
  page.insert(page.end(), 32, 0x11);
  EXPECT_TRUE(call("qx_set_robot_settings", page));
  page[1] = 7;
  EXPECT_FALSE(call("qx_set_robot_settings", page));
  EXPECT_FALSE(call("qx_set_robot_settings", Bytes(page.begin(), page.end() - 1)));
  EXPECT_EQ(board.storedPage(50), Bytes(32, 0x11));
  EXPECT_TRUE(board.storedPage(7).empty());
  EXPECT_FALSE(call("qx_get_robot_settings", {0xFF, 7}));
  EXPECT_FALSE(call("qx_get_robot_settings", {0xFF}));
}

TEST_F(SimMotorsBoardTest, RunCommandStepsThroughTheItems) {
  // Each program item lasts two telemetry reads. Items 0 and 1 therefore show as 0, 0, 1, 1 in
  // byte 21, and then 255, which means no item is running.
  board.setStepReads(2);
  Bytes item{0xFF, 0, 2, 1};
  item.resize(16, 0);
  ASSERT_TRUE(call("qx_set_robot_program_item2", item));
  item[1] = 1;
  ASSERT_TRUE(call("qx_set_robot_program_item2", item));
  ASSERT_TRUE(call("qx_set_robot_command", {0xFF, 9, 0, 0, 0, 0, 0, 0}));
  std::vector<int> seen;
  for (int i = 0; i < 5; i++) seen.push_back(telemetry()[21]);
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 1, 1, 255}));
  ASSERT_TRUE(call("qx_set_robot_command", {0xFF, 9, 0, 0, 0, 0, 0, 0}));
  // Command 9 has just started the program again; command 4 ends it at once, so the next read
  // shows 255 and not item 0.
  ASSERT_TRUE(call("qx_set_robot_command", {0xFF, 4, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(telemetry()[21], 255);
}

TEST_F(SimMotorsBoardTest, TelemetryFromItsStateAfterScriptedPages) {
  ASSERT_EQ(board.execute("battery 74"), "ok\n");
  ASSERT_EQ(board.execute("alarm 3"), "ok\n");
  ASSERT_EQ(board.execute("page 04 0a 01 02"), "ok\n");
  Bytes position(33, 0);
  position[0] = 0xFF;
  position[1] = 0xE8;  // x 1000 mm
  position[2] = 0x03;
  position[17] = 1;  // an ultrasound position
  ASSERT_TRUE(call("qx_set_robot_position", position));
  // The scripted page serves exactly one read, ahead of the board's own state. Its four bytes are
  // filled up with zeros to the full 64.
  Bytes scripted = telemetry();
  EXPECT_EQ(scripted.size(), 64u);
  EXPECT_EQ(Bytes(scripted.begin(), scripted.begin() + 5), (Bytes{4, 10, 1, 2, 0}));
  Bytes own = telemetry();
  EXPECT_EQ(own[0], 1);
  EXPECT_EQ(own[3], 74);
  // The position went in as 0x03E8, or 1000 mm, and telemetry gives 100, so it reports
  // centimetres, low byte first in bytes 16 and 17.
  EXPECT_EQ(own[16] | own[17] << 8, 100);
  EXPECT_EQ(own[24], 3);
  EXPECT_EQ(own[21], 255);
}

TEST_F(SimMotorsBoardTest, FirmwareChunksAssembleAnImage) {
  // The address is sent low byte first: 00 80 00 00 is 0x8000.
  ASSERT_TRUE(call("qx_write_fw_address", {0x00, 0x80, 0x00, 0x00}));
  Bytes chunk(36, 0xAB);
  // A chunk is 32 data bytes followed by a four-byte offset, low byte first; here the offset is
  // 32.
  chunk[32] = 32;
  chunk[33] = chunk[34] = chunk[35] = 0;
  ASSERT_TRUE(call("qx_write_fw_buffer", chunk));
  ASSERT_TRUE(call("qx_write_fw_start_update", {}));
  EXPECT_EQ(board.firmwareAddress(), 0x8000u);
  Bytes image = board.firmwareImage();
  // The image reaches to the end of the furthest chunk, 32 + 32 = 64 bytes. The first half was
  // never sent and reads as 0xFF.
  ASSERT_EQ(image.size(), 64u);
  EXPECT_EQ(image[0], 0xFF);   // not written
  EXPECT_EQ(image[32], 0xAB);
  EXPECT_TRUE(board.firmwareStarted());
  EXPECT_EQ(board.execute("firmware"), "address 00008000 size 64 started 1\nok\n");
}

TEST_F(SimMotorsBoardTest, CapturesKeepTimeAndBytes) {
  ASSERT_TRUE(call("qx_set_robot_command", {0xFF, 1, 2, 3, 4, 5, 6, 7}));
  clock.advance(1.5);
  ASSERT_TRUE(call("qx_wake_device", {3}));
  auto all = board.captures();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_DOUBLE_EQ(all[0].time, 500.0);
  EXPECT_DOUBLE_EQ(all[1].time, 501.5);
  // Naming a function filters the list, so the wake call is left out although it was captured too.
  // A line holds the time with three decimals, the name and the payload in hex.
  EXPECT_EQ(board.execute("captures qx_set_robot_command"), "500.000 qx_set_robot_command ff01020304050607\nok\n");
  EXPECT_EQ(board.execute("clear"), "ok\n");
  EXPECT_TRUE(board.captures().empty());
}

TEST_F(SimMotorsBoardTest, FaultsPerFunction) {
  // "fail 2" refuses the next two calls of this function. The wake call in between does not use
  // one up, so the third call succeeds again.
  ASSERT_EQ(board.execute("fault qx_set_robot_command fail 2"), "ok\n");
  EXPECT_FALSE(call("qx_set_robot_command", {0xFF, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(call("qx_wake_device", {3}));  // other functions unaffected
  EXPECT_FALSE(call("qx_set_robot_command", {0xFF, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(call("qx_set_robot_command", {0xFF, 1, 0, 0, 0, 0, 0, 0}));
  // "call 2" refuses only the second call from now: the first and third succeed.
  ASSERT_EQ(board.execute("fault qx_set_robot_command call 2"), "ok\n");
  EXPECT_TRUE(call("qx_set_robot_command", {0xFF, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(call("qx_set_robot_command", {0xFF, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(call("qx_set_robot_command", {0xFF, 1, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(board.execute("fault qx_set_robot_command noanswer"), "ok\n");
  Bytes request = qxsim::motorsWireEncode({0xA5, 38, 0, {0xFF, 1, 0, 0, 0, 0, 0, 0}});
  EXPECT_TRUE(board.receive(request.data(), request.size()).empty());
  // Three calls under "fail 2", three under "call 2" and this unanswered one make 7. Index 38 is
  // qx_set_robot_command.
  EXPECT_EQ(board.captures(38).size(), 7u);  // even unanswered calls are captured
}

TEST_F(SimMotorsBoardTest, ControlVerbsRefuseBadInput) {
  // Several entries sit just past a limit: 256 and 300 do not fit a byte, 70000 does not fit 16
  // bits, and the long page is 65 bytes where telemetry holds 64. Others lack a word or name an
  // unknown function or fault.
  const char* const refused[] = {
      "version 2.5",        "version 2.5.300",   "cpuid xyz",       "battery 256", "alarm -1",
      "lidar 12 5",         "lidar 0 70000",     "page",            "page 0g",     "page " "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff01",
      "fault qx_none fail 1", "fault qx_set_robot_command fail", "fault qx_set_robot_command burn",
      "captures qx_none",   "settings 300",      "run 0",           "nothing",
  };
  for (const char* line : refused) EXPECT_EQ(board.execute(line).rfind("error ", 0), 0u) << line;
  EXPECT_EQ(board.execute("version 3.1.4"), "ok\n");
  EXPECT_EQ(board.execute("cpuid 12AB"), "ok\n");
  Bytes v;
  ASSERT_TRUE(call("qx_get_device_version_and_id", {0xFF}, &v));
  // The version fills the first three bytes. The id 12AB starts at byte 5, low byte first, and is
  // filled up with zeros.
  EXPECT_EQ(v, (Bytes{3, 1, 4, 0, 0, 0xAB, 0x12, 0, 0}));
}

}  // namespace
