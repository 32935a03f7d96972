// Frames built by the modem's builders, read back by the simulated devices' own decoder
// (written apart from the builders): the two sides agree on every field.
#include <gtest/gtest.h>

#include "protocols/mb_master_frames.h"
#include "protocols/radio_guards.h"
#include "sim/radio/sim_radio_frame.h"
#include "unit/radio/radio_frames_fixture.h"

namespace {

// Passes built frames through the simulated device's decoder and compares what it understood with
// what was asked for, so an error has to be made on both sides to go unnoticed. Decoding goes
// through one helper, which hands over the destination apart from the length bytes after it, as a
// device hears them, and reports the decoder's reason on failure. The tests cover reads, guarded
// writes, radio options and chunked buffers, then feed the decoder cut-off frames directly.
qxsim::SimRadioRequest heard(const MbMasterFrame& f) {
  qxsim::SimRadioRequest rq;
  std::string why;
  EXPECT_TRUE(qxsim::simDecodeRequest(f.bytes[0], f.bytes + 1, f.length, &rq, &why)) << why;
  return rq;
}

TEST(RadioCrossCheck, ReadsCarryCodeAndParameters) {
  struct Case {
    uint16_t code;
    uint8_t p1, p2;
  } cases[] = {{0xFE00, 0, 0}, {0x0301, 0, 1}, {0xF123, 4, 1}, {0x2307, 0, 9}};
  for (const Case& c : cases) {
    MbMasterFrame f;
    mb_master_build_read(&f, 5, c.code, c.p1, c.p2);
    const qxsim::SimRadioRequest rq = heard(f);
    EXPECT_EQ(rq.destination, 5);
    EXPECT_EQ(rq.function, 3);
    EXPECT_EQ(rq.code, c.code);
    EXPECT_EQ(rq.p1, c.p1);
    EXPECT_EQ(rq.p2, c.p2);
  }
  MbMasterFrame f;
  // The file index goes into the low 12 bits of the code, 0xF000 + 0x0123, and the line is split
  // over the parameters, 0x04 in p1 and 0x02 in p2.
  mb_master_build_file_read(&f, 5, 0x0123, 0x0204);
  const qxsim::SimRadioRequest rq = heard(f);
  EXPECT_EQ(rq.code, 0xF123);
  EXPECT_EQ(rq.p1 | rq.p2 << 8, 0x0204);
}

TEST(RadioCrossCheck, WritesCarryTheirDataAndGuards) {
  MbMasterFrame f;
  mb_master_build_misc(&f, 5, 34, reinterpret_cast<const uint8_t*>("abc"), 3);
  qxsim::SimRadioRequest rq = heard(f);
  EXPECT_EQ(rq.code, MBR_MISC);
  // The trailing byte is not part of the data. ASSERT is needed because fixed positions are read
  // next.
  ASSERT_EQ(rq.data.size(), 32u);
  EXPECT_TRUE(qxsim::simGuardMatches(rq.code, rq.data));
  EXPECT_EQ(rq.data[4], 34);
  EXPECT_EQ(rq.data[5], static_cast<uint8_t>(~34));
  EXPECT_EQ(rq.data[6], 'a');

  for (auto build : {mb_master_build_force_reset, mb_master_build_flash_start}) {
    build(&f, 9);
    rq = heard(f);
    EXPECT_TRUE(qxsim::simGuardMatches(rq.code, rq.data)) << std::hex << rq.code;
    // Flipping one bit of the guard's fourth byte must be enough to make the device reject it.
    rq.data[3] ^= 0x80;
    EXPECT_FALSE(qxsim::simGuardMatches(rq.code, rq.data)) << std::hex << rq.code;
  }
  mb_master_build_force_sleep(&f, 0, 1);
  rq = heard(f);
  EXPECT_EQ(rq.destination, 0);
  EXPECT_TRUE(qxsim::simGuardMatches(rq.code, rq.data));
  EXPECT_EQ(rq.data[4], 1);

  uint8_t buffered[46];
  for (int i = 0; i < 46; i++) buffered[i] = static_cast<uint8_t>(100 + i);
  // Bit 7 of the size selects the page and arrives as reserved1 = 1; the other bits are the count,
  // 46, the largest the builder accepts.
  mb_master_build_params_write(&f, 5, MBR_US_PARAMS, buffered, 0x80 | 46);
  rq = heard(f);
  EXPECT_EQ(rq.reserved1, 1);
  EXPECT_EQ(rq.data, qxsim::Bytes(buffered, buffered + 46));
}

TEST(RadioCrossCheck, RadioOptionsAgree) {
  const std::vector<std::vector<uint8_t>> blocks = {
      {0x00, 0x07, 0x09, 0x04}, {0x01, 1, 2, 0x07, 1, 2, 3, 0x09, 0x05}, {0x02, 0x01, 0x00},
      {0x11, 0x00, 0x07},       {0x0f, 0x01, 0x00, 0x2a, 0x08},          {0x09, 0x03, 0x09, 0x04}};
  for (const auto& b : blocks) {
    MbMasterFrame f;
    // A refused block is skipped without a failure, so an address of 0 or 255 added to the list
    // would not be compared at all.
    if (!mb_master_build_radio_params(&f, 5, 2, b.data(), static_cast<uint8_t>(b.size()))) continue;
    const qxsim::SimRadioRequest rq = heard(f);
    EXPECT_EQ(rq.data, b) << "the block goes out unchanged";
    const MbRadioOptions modem = mb_master_walk_radio_options(b.data(), static_cast<uint8_t>(b.size()));
    const qxsim::SimRadioOptionChange device = qxsim::simReadRadioOptions(rq.data);
    EXPECT_EQ(device.newAddress, modem.newAddress ? modem.address : -1) << qxsim::toHex(b);
    EXPECT_EQ(device.channel, modem.channel ? modem.channelNumber : -1) << qxsim::toHex(b);
  }
}

TEST(RadioCrossCheck, UltomapChunksRebuildTheBuffer) {
  std::vector<uint8_t> buffer(100);
  // The product wraps at 256, but 7 is odd, so all 100 values differ and a misplaced chunk cannot
  // match.
  for (size_t i = 0; i < buffer.size(); i++) buffer[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> rebuilt;
  MbMasterFrame f;
  bool last = false;
  while (mb_master_build_ultomap_chunk(&f, 9, buffer.data(), 100, static_cast<uint32_t>(rebuilt.size()))) {
    qxsim::SimUltomapChunk chunk;
    ASSERT_TRUE(qxsim::simDecodeUltomapChunk(heard(f), &chunk));
    EXPECT_EQ(chunk.offset, rebuilt.size());
    // Checked before last is updated: no chunk may follow the marked one.
    EXPECT_FALSE(last);
    last = chunk.last;
    rebuilt.insert(rebuilt.end(), chunk.chunk.begin(), chunk.chunk.end());
  }
  EXPECT_TRUE(last);
  EXPECT_EQ(rebuilt, buffer);
}

TEST(RadioCrossCheck, ShortFramesAreRefusedByTheDevice) {
  struct Case {
    const char* hex;
    const char* why;
  } cases[] = {
      {"", "empty frame"},
      {"03 00 fe 00", "read too short"},
      {"10 01 03 00 00", "write too short"},
      {"10 01 03 00 00 05 01 02 03 04", "write data beyond the frame"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b;
    ASSERT_TRUE(qxsim::parseHex(c.hex, &b));
    qxsim::SimRadioRequest rq;
    // An arbitrary value that shows whether a refused decode has written to the request.
    rq.function = 0x42;
    std::string why;
    EXPECT_FALSE(qxsim::simDecodeRequest(5, b.data(), b.size(), &rq, &why)) << c.hex;
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(rq.function, 0x42) << "left as it was";
  }
}

}  // namespace
