// The simulated mobile's store of an ulto-map upload: chunks kept at their offsets, the
// flagged chunk ending the map, its confirmations and their faults, and its control
// lines in the radio world, fed with the modem's own chunk builder.
#include "radio_world_fixture.h"
#include "sim/radio/sim_inverse_ultomap.h"

namespace {

using qxsim::SimUltomapChunk;
using qxsim::SimUltoMapStore;

SimUltomapChunk chunkOf(uint32_t offset, const Bytes& bytes, bool last) {
  SimUltomapChunk c;
  c.offset = offset;
  c.chunk = bytes;
  c.last = last;
  return c;
}

// The step of 13 is odd, so the values repeat only after 256 bytes. Within the maps used here a
// chunk stored at a wrong offset therefore shows up in the comparison.
Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
  return b;
}

TEST(SimUltoMapStoreTest, ChunksLandAtTheirOffsetsAndTheLastEndsTheMap) {
  SimUltoMapStore s;
  const Bytes map = pattern(100, 3);
  // The 100 bytes split into 46 + 46 + 8. Each confirmation repeats the size of its own chunk and
  // then the status, so the last one reads 8, not the total.
  const Bytes a(map.begin(), map.begin() + 46), b(map.begin() + 46, map.begin() + 92), c(map.begin() + 92, map.end());
  // Out of order and repeated, as retries bring them.
  EXPECT_EQ(s.take(chunkOf(46, b, false), 0), (Bytes{7, 46, 0}));
  EXPECT_EQ(s.take(chunkOf(0, a, false), 0), (Bytes{7, 46, 0}));
  EXPECT_FALSE(s.complete());
  EXPECT_EQ(s.take(chunkOf(46, b, false), 0), (Bytes{7, 46, 0}));
  EXPECT_EQ(s.take(chunkOf(92, c, true), 0), (Bytes{7, 8, 0}));
  EXPECT_TRUE(s.complete());
  EXPECT_EQ(s.bytes(), map);
  // The chunk count includes repeats: b, a, b again and c make 4, although the map has three
  // pieces.
  EXPECT_EQ(s.summary(), "size 100 last 1 chunks 4 lost 0\n");
}

TEST(SimUltoMapStoreTest, AChunkAtOffsetZeroStartsANewMap) {
  SimUltoMapStore s;
  s.take(chunkOf(0, pattern(46, 1), false), 0);
  s.take(chunkOf(46, pattern(46, 2), true), 0);
  ASSERT_EQ(s.bytes().size(), 92u);
  const Bytes shorter = pattern(20, 9);
  // The older map had 92 bytes. Writing 20 bytes over it without dropping the rest would leave 72
  // stale ones behind.
  s.take(chunkOf(0, shorter, false), 0);
  EXPECT_FALSE(s.complete()) << "the new map is not whole yet";
  EXPECT_EQ(s.bytes(), shorter) << "nothing of the older, longer map stays";
  s.take(chunkOf(0, shorter, true), 0);
  EXPECT_TRUE(s.complete());
  EXPECT_EQ(s.bytes(), shorter);
}

TEST(SimUltoMapStoreTest, RefusedChunksKeepNothingAndLostConfirmationsKeepTheChunk) {
  struct Case {
    uint32_t offset;
    uint8_t status;
    Bytes confirm;
  } cases[] = {
      {0, 5, {7, 10, 5}},                                             // the device's own refusal
      {SimUltoMapStore::kMaxBytes - 5, 0, {7, 10, 1}},                // would reach past what it keeps
      {0xFFFFFFFBu, 0, {7, 10, 1}},                                   // offset + size wraps 32 bits
  };
  for (const Case& c : cases) {
    SimUltoMapStore s;
    // A first good chunk gives the refusals something to spoil: the refused chunk at offset 0
    // would otherwise start a new map, and its last flag would complete it.
    s.take(chunkOf(0, pattern(4, 1), false), 0);
    const Bytes before = s.bytes();
    EXPECT_EQ(s.take(chunkOf(c.offset, pattern(10, 2), true), c.status), c.confirm) << c.offset;
    EXPECT_EQ(s.bytes(), before) << c.offset;
    EXPECT_FALSE(s.complete()) << c.offset;
    EXPECT_EQ(s.chunks(), 1) << c.offset;
  }
  SimUltoMapStore s;
  s.loseConfirmations(2);
  EXPECT_TRUE(s.take(chunkOf(0, pattern(46, 1), false), 0).empty());
  EXPECT_TRUE(s.take(chunkOf(0, pattern(46, 1), false), 0).empty());
  EXPECT_EQ(s.take(chunkOf(0, pattern(46, 1), false), 0), (Bytes{7, 46, 0}));
  EXPECT_EQ(s.bytes(), pattern(46, 1)) << "a lost confirmation loses only the answer";
  EXPECT_EQ(s.confirmationsLost(), 2);
}

class SimUltoMapWorldTest : public RadioWorldTest {
 protected:
  // Sends the buffer as the modem does, one chunk after another from the offset the
  // confirmations reach; returns the confirmations heard.
  std::vector<Bytes> upload(const Bytes& map, int sends) {
    std::vector<Bytes> got;
    uint32_t offset = 0;
    // The loop ends early once the builder has nothing left to send at the offset, so sends is an
    // upper limit.
    for (int i = 0; i < sends; ++i) {
      MbMasterFrame f;
      if (!mb_master_build_ultomap_chunk(&f, 20, map.data(), static_cast<uint32_t>(map.size()), offset)) break;
      transmit(f);
      for (const Bytes& a : runFor(0.02)) {
        got.push_back(packetOf(a));
        // The heard packet holds address, function, 7, chunk size, status and two CRC bytes. The
        // offset moves on by the confirmed size and only on status 0, so an unconfirmed or refused
        // chunk is sent again from the same place.
        if (got.back().size() == 7 && got.back()[4] == 0) offset += got.back()[3];
      }
    }
    return got;
  }
};

TEST_F(SimUltoMapWorldTest, TheDeviceConfirmsWithinAFewMillisecondsAndHoldsACopy) {
  ASSERT_EQ(ctl("dev add 20 type 22"), "ok\n");
  const Bytes map = pattern(130, 5);
  MbMasterFrame f;
  ASSERT_TRUE(mb_master_build_ultomap_chunk(&f, 20, map.data(), 130, 0));
  const double air = board.radioAirTimeUs(f.length + 5) / 1e6;  // with the board's framing bytes
  transmit(f);
  // Nothing may be heard up to 1 ms after the chunk has left the air. The answer has to come
  // within the next 2 ms.
  EXPECT_TRUE(runFor(air + 0.001).empty());
  const std::vector<Bytes> first = runFor(0.002);
  ASSERT_EQ(first.size(), 1u) << "confirmed 2 ms after the chunk is on air";
  EXPECT_EQ(packetOf(first[0]), qxsim::simAnswerFrame(20, 117, {7, 46, 0}));
  // The upload begins at offset 0 again, so the first chunk arrives twice: 1 + 3 chunks (46 + 46 +
  // 38 bytes) make the 4 in the summary.
  upload(map, 10);
  EXPECT_EQ(ctl("dev 20 ultomap"), "size 130 last 1 chunks 4 lost 0\nok\n");
  EXPECT_EQ(ctl("dev 20 ultomap dump 0 130"), qxsim::toHex(map) + "\nok\n");
  // A dump that runs past the end is cut to what is there: 10 bytes asked from 128 return the last
  // 2 of 130.
  EXPECT_EQ(ctl("dev 20 ultomap dump 128 10"), qxsim::toHex(Bytes(map.begin() + 128, map.end())) + "\nok\n");
}

TEST_F(SimUltoMapWorldTest, LostConfirmationsAndARefusingStatusAreControlLines) {
  ASSERT_EQ(ctl("dev add 20 type 22"), "ok\n");
  ASSERT_EQ(ctl("dev 20 ultomap lose 2"), "ok\n");
  const Bytes map = pattern(60, 7);
  // The first 46 bytes go out three times, as two confirmations are lost, and the fourth send
  // brings the remaining 14. The store counts all four chunks.
  std::vector<Bytes> got = upload(map, 4);
  ASSERT_EQ(got.size(), 2u) << "two of the four sends went unconfirmed";
  EXPECT_EQ(ctl("dev 20 ultomap"), "size 60 last 1 chunks 4 lost 2\nok\n");
  ASSERT_EQ(ctl("dev 20 ultomap clear"), "ok\n");
  ASSERT_EQ(ctl("dev 20 confirm 4"), "ok\n");
  got = upload(map, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][4], 4) << "the refusal's status";
  EXPECT_EQ(ctl("dev 20 ultomap"), "size 0 last 0 chunks 0 lost 0\nok\n");
  // Each line breaks one rule of the command: a count that is no number, a dump length that is too
  // large, a missing length, an unknown word, and a word too many.
  for (const char* bad : {"dev 20 ultomap lose x", "dev 20 ultomap dump 0 5000", "dev 20 ultomap dump 0",
                          "dev 20 ultomap what", "dev 20 ultomap clear now"})
    EXPECT_EQ(ctl(bad), "error bad ultomap\n") << bad;
}

}  // namespace
