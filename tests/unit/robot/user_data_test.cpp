// The user-data blocks for the main beacon, byte for byte.
#include <cmath>

#include "main/lidars.h"
#include "main/user_data.h"
#include "robot_fixture.h"

using namespace qxrobot;

namespace {

// The buffer starts as 0xCC so that a byte the builder leaves unset fails the comparison instead
// of passing for a zero. Each call also switches to the other kind of block and takes a queued
// telemetry item, so the tests depend on the number and order of calls.
Bytes nextBlock() {
  uint8_t buf[USER_DATA_MAX + 1];
  std::memset(buf, 0xCC, sizeof buf);
  int n = prepareUserDataForNimbet(buf);
  return Bytes(buf, buf + n);
}

uint16_t word(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Size may be 62 at most, or the loop writes past the 64-byte page.
Bytes telemetry4Page(uint8_t size, uint8_t first) {
  Bytes p(64, 0);
  p[0] = 4;
  p[1] = size;
  for (int i = 0; i < size; i++) p[2 + i] = static_cast<uint8_t>(first + i);
  return p;
}

}  // namespace

class UserDataTest : public RobotTest {};

TEST_F(UserDataTest, IdleBlocksByteForByte) {
  Bytes status = nextBlock();
  Bytes expected(47, 0);
  expected[0] = 0x01;
  expected[1] = 0x31;
  expected[31] = 11;
  EXPECT_EQ(status, expected);

  Bytes movement = nextBlock();
  Bytes expected2(43, 0);
  expected2[0] = 0x03;
  expected2[1] = 0x31;
  expected2[16] = 255;  // no movement in progress
  expected2[40] = 1;    // checksum kind: the (empty) program's checksum
  EXPECT_EQ(movement, expected2);
}

TEST_F(UserDataTest, BlocksAlternateStartingWithTheStatusBlock) {
  const uint16_t ids[] = {0x3101, 0x3103, 0x3101, 0x3103, 0x3101};
  for (uint16_t id : ids) EXPECT_EQ(word(nextBlock(), 0), id);
  // The fifth block was a status block, so without this reset the next id would be 0x3103.
  userDataInit();
  EXPECT_EQ(word(nextBlock(), 0), 0x3101);
}

TEST_F(UserDataTest, TelemetryFieldsLandAtTheirOffsets) {
  // The two entries land at 2 + 2 * index, the first value in the low 12 bits, clipped to 4000
  // (0xFA0), the second in the top four, clipped to 15. So {5000, 20} reads 0xFFA0.
  lidars_data[0] = {5000, 20};
  lidars_data[11] = {1234, 2};
  {
    std::lock_guard<std::mutex> g(motorsLock);
    telemetryPacket1.lidars_status = 7;
    telemetryPacket1.vbat_x100mv = 123;
    telemetryPacket1.ibat_x10ma = 0x1234;
    telemetryPacket1.left_odo_path_cm = 40000;  // clipped to 32700
    telemetryPacket1.robot_pos_y_cm = -2;
    telemetryPacket1.pidRot_vp = -3.9f;
    telemetryPacket1.desired_speed_cms = 300;   // clipped to 255
    telemetryPacket1.deviationAngle = -10;
    telemetryPacket1.globalAngle = 900;
    telemetry2.robot_angle_realsense_decidegrees = 3595;
  }
  Bytes s = nextBlock();
  EXPECT_EQ(word(s, 2), 0xFFA0);
  EXPECT_EQ(word(s, 24), 0x2000 | 1234);
  EXPECT_EQ(s[26], 7);
  EXPECT_EQ(s[28], 123);
  EXPECT_EQ(word(s, 29), 0x1234);
  EXPECT_EQ(word(s, 38), 32700);
  EXPECT_EQ(word(s, 45), 0xFFFE);
  Bytes m = nextBlock();
  EXPECT_EQ(word(m, 2), 0xFFFD);  // -3.9 truncated to -3
  EXPECT_EQ(m[14], 7);
  EXPECT_EQ(m[24], 255);
  EXPECT_EQ(word(m, 33), 0xFFF6);
  EXPECT_EQ(word(m, 36), 900);
  EXPECT_EQ(word(m, 38), 3595);
}

TEST_F(UserDataTest, TelemetryFourItemFollowsAtOffset52) {
  ASSERT_TRUE(telemetry4Push(telemetry4Page(6, 0x40).data()));
  EXPECT_FALSE(telemetry4Push(telemetry4Page(7, 0x50).data()));  // only into an empty queue
  Bytes b = nextBlock();
  // Zeros pad the 47-byte status block to offset 52; then come the two id bytes and size + 2 = 8
  // bytes of the page.
  ASSERT_EQ(b.size(), 52u + 2 + 8);
  for (size_t i = 47; i < 52; i++) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(word(b, 52), 0x3106);
  EXPECT_EQ(b[54], 0x40);
  EXPECT_EQ(b[59], 0x45);
  EXPECT_EQ(b[60], 0);  // size + 2 bytes from the item's third byte
  EXPECT_EQ(telemetry4Count(), 0u);
  EXPECT_EQ(nextBlock().size(), 43u);
}

TEST_F(UserDataTest, TelemetryFourPagesRefusedTable) {
  struct Case {
    const char* what;
    Bytes page;
    bool queued;
  };
  // Differs from the page queued before it only at bytes 14 and 15, and is still refused as a
  // repeat.
  Bytes same14 = telemetry4Page(20, 1);
  same14[14] = same14[15] = 0;
  const Case cases[] = {
      {"length 4", telemetry4Page(2, 1), false},
      {"fits", telemetry4Page(20, 1), true},
      {"same as the last", telemetry4Page(20, 1), false},
      {"same head, zero tail", same14, false},
      {"too large for an entry", telemetry4Page(59, 1), false},
      {"largest that fits", telemetry4Page(58, 9), true},
  };
  // The order of the cases matters: a repeat is judged against the last accepted page, even after
  // nextBlock has taken it out of the queue.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(telemetry4Push(c.page.data()), c.queued);
    nextBlock();  // empties the queue
  }
}

TEST_F(UserDataTest, PidWordsOfAnyFloatTable) {
  struct Case {
    float v;
    uint16_t word;
  };
  // The results fit truncation toward zero, saturation to a signed integer, then keeping the low
  // 16 bits: 65537.5 becomes 65537, then 1, and 1e20 becomes the largest integer, whose low word
  // is 0xFFFF.
  const Case cases[] = {{-3.9f, 0xFFFD}, {65537.5f, 1}, {std::nanf(""), 0}, {1e20f, 0xFFFF}, {-1e20f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    {
      std::lock_guard<std::mutex> g(motorsLock);
      telemetryPacket1.pidRot_vd = c.v;
    }
    uint8_t buf[12];
    ASSERT_EQ(pidsGetData(buf), 12);
    EXPECT_EQ(word(Bytes(buf, buf + 12), 4), c.word);
  }
}

TEST(UserDataId, WritesLittleEndian) {
  uint8_t b[2];
  EXPECT_EQ(writePayloadId(0x3106, b), 2);
  EXPECT_EQ(b[0], 0x06);
  EXPECT_EQ(b[1], 0x31);
}
