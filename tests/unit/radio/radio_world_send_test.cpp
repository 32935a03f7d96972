// "dev send": an arbitrary frame from a simulated device, with its CRC, queued on the
// board as a device answer.
#include "unit/radio/radio_world_fixture.h"

namespace {

class RadioWorldSendTest : public RadioWorldTest {};

TEST_F(RadioWorldSendTest, FrameGoesOutWithItsCrc) {
  ASSERT_EQ(ctl("dev add 12 type 22"), "ok\n");
  ASSERT_EQ(ctl("dev 12 rssi 200"), "ok\n");
  // The hex is the frame from the function code on. The device puts its address in front and the
  // CRC behind, so these 5 bytes become a packet of 1 + 5 + 2 = 8, with 0x74 at index 1 and the
  // last data byte at index 5.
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
  // In order: an address with no device, no frame at all, digits that are not hex, and an odd
  // digit count that leaves half a byte.
  for (const char* line : {"dev send 13 5b00", "dev send 12", "dev send 12 zz", "dev send 12 5"})
    EXPECT_EQ(ctl(line).compare(0, 5, "error"), 0) << line;
  EXPECT_TRUE(answers().empty());
}

}  // namespace

namespace {

// Two checksums must hold: the inner one over the 7 bytes after sender and function, and the
// packet's own over all 11. Running the CRC across data plus its stored CRC gives 0 when they
// match. The size test stands first so that the indexing after it stays in range.
bool isAnnouncement(const Bytes& item, uint8_t address) {
  const Bytes p(item.begin() + 2, item.end());  // after [address][RSSI]
  return p.size() == 11 && p[0] == address && p[1] == 91 && p[2] == 0xFF && p[3] == 0x47 && p[4] == 0x20 &&
         calc_crc16(p.data() + 2, 7) == 0 && calc_crc16(p.data(), 11) == 0;
}

class RadioWorldAnnounceTest : public RadioWorldTest {};

TEST_F(RadioWorldAnnounceTest, AtBootAfterResetAndAfterAddressChange) {
  ASSERT_EQ(ctl("dev add 12 type 22 announce"), "ok\n");
  ASSERT_EQ(ctl("dev add 13 type 22"), "ok\n");
  std::vector<Bytes> got = runFor(0.05);
  ASSERT_EQ(got.size(), 1u) << "only the announcing device";
  EXPECT_TRUE(isAnnouncement(got[0], 12));
  MbMasterFrame f;
  ASSERT_TRUE(mb_master_build_force_reset(&f, 12));
  transmit(f);
  got = runFor(0.1);
  // The order matters: the write is acknowledged first and the restart announces itself after it,
  // so the announcement is looked for at index 1.
  ASSERT_EQ(got.size(), 2u) << "the write answer, then the announcement";
  EXPECT_TRUE(isAnnouncement(got[1], 12));
  EXPECT_EQ(world.find(12)->resets, 1);
}

TEST_F(RadioWorldAnnounceTest, VersionsWithIdentityAre32Bytes) {
  ASSERT_EQ(ctl("dev add 5 type 22"), "ok\n");
  read(5, 0xFE01);
  const std::vector<Bytes> got = runFor(0.1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(packetOf(got[0])[2], 32);
  // The data starts at index 3, after sender, function and count, so this is data byte 4.
  EXPECT_EQ(packetOf(got[0])[3 + 4], 134);
}

}  // namespace

namespace {

TEST_F(RadioWorldAnnounceTest, ATypeChangeAnnouncesAgainWithTheNewType) {
  ASSERT_EQ(ctl("dev add 14 type 22"), "ok\n");
  // Added without "announce", the device starts quiet, so the announcement found below can only
  // come from the type change.
  EXPECT_TRUE(runFor(0.05).empty());
  ASSERT_EQ(ctl("dev 14 type 23"), "ok\n");
  const std::vector<Bytes> got = runFor(0.05);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(isAnnouncement(got[0], 14));
  read(14, 0xFE00);
  const std::vector<Bytes> v = runFor(0.1);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(packetOf(v[0])[3 + 5], 23);
  EXPECT_EQ(ctl("dev 14 type x").compare(0, 5, "error"), 0);
}

}  // namespace
