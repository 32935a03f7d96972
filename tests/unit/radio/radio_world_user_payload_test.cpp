// User payload between the modem and the simulated devices: the device reads the block
// the modem's own sender built, a device's block comes to the board as an answer frame,
// and both control lines.
#include "radio_world_fixture.h"

#include "protocols/mb_master_frames.h"
#include "sim/radio/sim_user_payload.h"

namespace {

// Gives each test one device, 20; the tests on bad control lines rely on 21 not existing.
class RadioWorldUserPayloadTest : public RadioWorldTest {
 protected:
  void SetUp() override {
    RadioWorldTest::SetUp();
    ASSERT_EQ(ctl("dev add 20"), "ok\n");
  }
};

TEST_F(RadioWorldUserPayloadTest, TheDeviceKeepsEachBlockTheModemSent) {
  const uint8_t data[] = {0xA1, 0xA2, 0xA3};
  MbMasterFrame f;
  ASSERT_TRUE(mb_master_build_user_payload(&f, 20, data, sizeof data));
  transmit(f);
  runFor(0.05);
  // A null pointer is accepted with size 0, and the empty block must still be sent and kept as a
  // block of its own.
  ASSERT_TRUE(mb_master_build_user_payload(&f, 20, nullptr, 0));
  transmit(f);
  runFor(0.05);
  const std::string lines = ctl("dev 20 payloads");
  EXPECT_NE(lines.find(" a1 a2 a3\n"), std::string::npos) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << "two blocks, the empty one too, and ok: " << lines;
}

TEST_F(RadioWorldUserPayloadTest, ADevicesBlockComesAsItsAnswerFrame) {
  ASSERT_EQ(ctl("dev payload 20 0102030405"), "ok\n");
  const std::vector<Bytes> got = runFor(0.01);
  ASSERT_EQ(got.size(), 1u);
  const Bytes frame = packetOf(got[0]);
  ASSERT_EQ(frame.size(), 4u + 5u + 2u);
  // Address, function 116, a zero flag byte and the size 5 come before the data. The modem's own
  // blocks have 0x80 in place of that zero.
  EXPECT_EQ(Bytes(frame.begin(), frame.end() - 2), Bytes({20, 116, 0, 5, 1, 2, 3, 4, 5}));
  EXPECT_EQ(calc_crc16(frame.data(), static_cast<uint16_t>(frame.size())), 0);
  // In order: no hex digits, letters that are not hex, address 0, a device never added, a stray
  // letter after the address, and no data at all.
  for (const char* bad : {"dev payload 20 -", "dev payload 20 zz", "dev payload 0 01", "dev payload 21 01",
                          "dev payload 20x 01", "dev payload 20"})
    EXPECT_EQ(ctl(bad).rfind("error", 0), 0u) << bad;
  // Two hex digits make one byte, so this is the longest block allowed and the next line is one
  // byte longer.
  EXPECT_EQ(ctl("dev payload 20 " + std::string(2 * qxsim::kUserPayloadDeviceMax, '7')), "ok\n");
  EXPECT_NE(ctl("dev payload 20 " + std::string(2 * qxsim::kUserPayloadDeviceMax + 2, '7')), "ok\n");
}

struct DecodeCase {
  const char* name;
  uint8_t function;
  Bytes fields;
  bool ok;
  Bytes data;
};

// The first field byte must be 0x80 and the second is the size. Bytes after the block are ignored,
// but a size that reaches past the fields is refused.
TEST(SimUserPayloadDecode, OnlyAWholeBlockOfTheModemIsRead) {
  const DecodeCase cases[] = {
      {"block", 116, {0x80, 2, 7, 8, 0, 0}, true, {7, 8}},
      {"empty block", 116, {0x80, 0}, true, {}},
      {"exactly to the end", 116, {0x80, 2, 7, 8}, true, {7, 8}},
      {"size beyond the frame", 116, {0x80, 3, 7, 8}, false, {}},
      {"no size byte", 116, {0x80}, false, {}},
      {"a device's own block", 116, {0x00, 1, 7}, false, {}},
      {"another function", 115, {0x80, 1, 7}, false, {}},
  };
  for (const DecodeCase& c : cases) {
    qxsim::SimRadioRequest rq;
    rq.function = c.function;
    rq.fields = c.fields;
    // The marker 0xEE shows that a refusal leaves the output untouched and that a good block
    // replaces it rather than being appended; an empty block clears it.
    Bytes data = {0xEE};
    EXPECT_EQ(qxsim::simDecodeUserPayload(rq, &data), c.ok) << c.name;
    EXPECT_EQ(data, c.ok ? c.data : Bytes{0xEE}) << c.name;
  }
}

}  // namespace
