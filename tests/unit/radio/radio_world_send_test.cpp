// "dev send": an arbitrary frame from a simulated device, with its CRC, queued on the
// board as a device answer.
#include "unit/radio/radio_world_fixture.h"

namespace {

class RadioWorldSendTest : public RadioWorldTest {};

TEST_F(RadioWorldSendTest, FrameGoesOutWithItsCrc) {
  ASSERT_EQ(ctl("dev add 12 type 22"), "ok\n");
  ASSERT_EQ(ctl("dev 12 rssi 200"), "ok\n");
  ASSERT_EQ(ctl("dev send 12 7403010203"), "ok\n");
  const std::vector<Bytes> got = answers();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][0], 12);
  EXPECT_EQ(got[0][1], 200);
  const Bytes packet = packetOf(got[0]);
  ASSERT_EQ(packet.size(), 8u);
  EXPECT_EQ(packet[1], 0x74);
  EXPECT_EQ(packet[5], 0x03);
  EXPECT_EQ(calc_crc16(packet.data(), static_cast<uint16_t>(packet.size())), 0);
}

TEST_F(RadioWorldSendTest, BadLinesAreRefusedAndSendNothing) {
  ASSERT_EQ(ctl("dev add 12"), "ok\n");
  for (const char* line : {"dev send 13 5b00", "dev send 12", "dev send 12 zz", "dev send 12 5"})
    EXPECT_EQ(ctl(line).compare(0, 5, "error"), 0) << line;
  EXPECT_TRUE(answers().empty());
}

}  // namespace
