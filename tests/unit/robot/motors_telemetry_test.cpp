// The telemetry page handlers and the obstacle prompt's timing.
#include <gtest/gtest.h>

#include <cstring>

#include "main/motors_board.h"
#include "main/motors_data.h"
#include "robot_fixture.h"
#include "support/orbinode_process.h"

using namespace qxrobot;

namespace {

// Feeds hand-built 64-byte pages straight to the telemetry handler and checks what each page type
// does to the shared packets, lists and queue. No board or library is involved. The later tests
// cover two pieces of logic on their own: when the obstacle prompt is due, and which motion a set
// of button flags gives.
class MotorsTelemetry : public RobotTest {
 protected:
  Bytes page(uint8_t type) {
    Bytes p(64, 0);
    p[0] = type;
    return p;
  }
  void handle(const Bytes& p) { motors_handle_telemetry_page(p.data()); }
};

TEST_F(MotorsTelemetry, TypeOneBecomesThePacketAndMarksIt) {
  Bytes p = page(1);
  p[3] = 74;
  p[16] = 0x10;
  p[17] = 0xFF;
  p[21] = 2;
  p[60] = 9;
  p[61] = 0xEE;  // past the record
  handle(p);
  EXPECT_EQ(telemetryPacket1.vbat_x100mv, 74);
  // The low byte comes first: 0x10 then 0xFF make 0xFF10, which is -240 as a signed value.
  EXPECT_EQ(telemetryPacket1.robot_pos_x_cm, static_cast<int16_t>(0xFF10));
  EXPECT_EQ(telemetryPacket1.cur_movement, 2);
  EXPECT_EQ(telemetryPacket1.stopDevAngle, 9);
  EXPECT_TRUE(telemetry1Updated_4movement);
  EXPECT_EQ(Bytes(robot_telemetry_buf, robot_telemetry_buf + 64), p);
}

TEST_F(MotorsTelemetry, TypeTwoWaitsWhileItsReportIsMarked) {
  Bytes p = page(2);
  p[1] = 4;
  p[30] = 1;  // sendNeeded
  capture();
  handle(p);
  EXPECT_EQ(telemetryPacket2.report.moveIndex, 4);
  Bytes next = page(2);
  next[1] = 5;
  // The page is logged but not copied, since the marked report has yet to be sent. Once the mark
  // is cleared the same page goes in.
  handle(next);
  EXPECT_EQ(console(), "Got telemetry 2\rGot telemetry 2\r");
  EXPECT_EQ(telemetryPacket2.report.moveIndex, 4);
  telemetryPacket2.report.sendNeeded = 0;
  handle(next);
  EXPECT_EQ(telemetryPacket2.report.moveIndex, 5);
}

TEST_F(MotorsTelemetry, TypeThreeListRestartsAppendsAndStopsAt256) {
  auto points = [&](uint8_t first) {
    Bytes p = page(3);
    p[1] = first;
    return p;
  };
  capture();
  handle(points(5));
  // Only a page with first index 0 starts a list, so index 5 is left out.
  EXPECT_EQ(tele3PacketsNum, 0);  // no list to append to
  handle(points(0));
  handle(points(10));
  handle(points(10));  // the same index again
  EXPECT_EQ(tele3PacketsNum, 2);
  EXPECT_EQ(telemetryPackets3[1].page.firstPointIndex, 10);
  EXPECT_EQ(telemetryPackets3[1].sendNeeded, 3);
  // Indexes 1 and 2 alternate so that no page repeats the one before it. The list grows from 2 to
  // 256 after 254 pages and the other 46 are not added, yet telemetryPacket3 still follows the
  // newest, index 2.
  for (int i = 0; i < 300; i++) handle(points(static_cast<uint8_t>(1 + i % 2)));
  EXPECT_EQ(tele3PacketsNum, 256);
  EXPECT_EQ(telemetryPacket3.firstPointIndex, 2);
  handle(points(0));
  EXPECT_EQ(tele3PacketsNum, 1);
  // Every page is logged, stored or not: 4 + 300 + 1 = 305.
  EXPECT_EQ(qxtest::countOf(console(), "Got telemetry 3\r"), 305u);
}

struct Tele4Case {
  const char* name;
  // A plain function pointer, which the lambdas in the table convert to because they capture
  // nothing.
  Bytes (*make)();
  bool queued;
};

Bytes tele4(uint8_t size, uint8_t fill) {
  Bytes p(64, 0);
  p[0] = 4;
  p[1] = size;
  for (size_t i = 2; i < 64; i++) p[i] = fill;
  return p;
}

TEST_F(MotorsTelemetry, TypeFourQueuesOnlyNewPagesIntoAnEmptyQueue) {
  const Tele4Case cases[] = {
      {"first page", [] { return tele4(10, 1); }, true},
      {"the same page", [] { return tele4(10, 1); }, false},
      {"same head, bytes 14 and 15 zero",
       [] {
         // Changes at bytes 14, 15 and 20 do not make the page new when its size is 10.
         Bytes p = tele4(10, 1);
         p[14] = p[15] = 0;
         p[20] = 7;
         return p;
       },
       false},
      {"length 4", [] { return tele4(2, 3); }, false},
      {"size above 58", [] { return tele4(59, 4); }, false},
      {"size 58", [] { return tele4(58, 5); }, true},
  };
  for (const Tele4Case& c : cases) {
    SCOPED_TRACE(c.name);
    handle(c.make());
    EXPECT_EQ(telemetry4Count(), c.queued ? 1u : 0u);
    if (c.queued) {
      // The dropped page is not remembered as the last one either: the next row sends the first
      // page again and it still counts as a repeat.
      handle(tele4(12, 9));  // arrives while the queue holds an item: dropped
      EXPECT_EQ(telemetry4Count(), 1u);
      uint8_t buf[USER_DATA_MAX + 1] = {};
      // Taking the payload empties the queue, which the next row relies on when it expects a count
      // of 0.
      EXPECT_GT(telemetry4GetPayload(buf, 0, USER_DATA_MAX), 0);
      EXPECT_EQ(buf[52] | buf[53] << 8, 0x3106);
    }
  }
}

TEST_F(MotorsTelemetry, OtherTypesAreOnlyKept) {
  for (uint8_t type : {5, 6, 9}) {
    Bytes p = page(type);
    p[1] = 0x77;
    handle(p);
    EXPECT_EQ(Bytes(robot_telemetry_buf, robot_telemetry_buf + 64), p);
    EXPECT_FALSE(telemetry1Updated_4movement);
    EXPECT_EQ(telemetry4Count(), 0u);
  }
}

TEST(ObstaclePrompt, PlaysAfterPointTwoSecondsThenEveryTenSeconds) {
  struct Step {
    double t;
    uint8_t cur, alarm;
    bool due;
  };
  // The wait starts at 0.0 and ends by 0.21. At 10.1 only 9.89 seconds have passed since the
  // prompt, at 10.21 the full ten. The cleared alarm at 15.0 resets both times, so 15.31 is due
  // after a new short wait. Movement 255 is never due, and 16.4 only starts another wait.
  const Step steps[] = {
      {0.0, 1, 3, false},  {0.1, 1, 3, false},  {0.21, 1, 3, true},  {0.3, 1, 3, false},
      {10.1, 1, 3, false}, {10.21, 1, 3, true}, {15.0, 1, 0, false}, {15.1, 1, 3, false},
      {15.31, 1, 3, true}, {16.0, 255, 3, false}, {16.3, 255, 3, false}, {16.4, 2, 3, false},
  };
  ObstaclePrompt prompt;
  for (const Step& s : steps) EXPECT_EQ(prompt.due(s.cur, s.alarm, 1000 + s.t), s.due) << "at " << s.t;
}

}  // namespace

namespace {

TEST(ButtonsMotion, FlagsGiveTheirMoveType) {
  struct Case {
    uint8_t flags, mode, moveType;
  };
  // When several flags are set, 0x08 wins over 0x20, then 0x02, then 0x80. So 0xA2, which holds
  // 0x80, 0x20 and 0x02, gives type 2. Type 0 is also a real motion, so only the mode tells 0x02
  // from no motion.
  const Case cases[] = {
      {0x00, 0, 0}, {0x08, 1, 3}, {0x20, 1, 2}, {0x02, 1, 0}, {0x80, 1, 1},
      {0x28, 1, 3},  // 0x08 and 0x20 together
      {0xA2, 1, 2}, {0x82, 1, 0}, {0x01, 0, 0}, {0x54, 0, 0},
  };
  for (const Case& c : cases) {
    QuorvantixMotorsSettings s = motorsButtonsMotion(c.flags);
    EXPECT_EQ(s.mode, c.mode) << "flags " << int(c.flags);
    EXPECT_EQ(s.moveType, c.moveType) << "flags " << int(c.flags);
    EXPECT_EQ(s.levelPercents, 50);
  }
}

}  // namespace
