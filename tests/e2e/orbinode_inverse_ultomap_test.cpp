// The real orbinode in the inverse system uploading its ulto map to one mobile beacon
// (host misc command 43) against the simulated radio world: mobile 20 and an ulto map
// store of two submaps and four beacons. The mobile ends with a byte-for-byte
// copy of the store's item buffer, sent as 46-byte chunks with the last one flagged;
// a lost confirmation or a refused chunk sends the chunk again, at most ten times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map/ulto_map.h"
#include "support/host_session.h"
#include "support/sim_world_reads.h"
#include "support/ulto_map_sample.h"

namespace {

using qxsim::Bytes;

const char* const kRadio = "01010200000220a10700000000000000000000000000";  // 500 kbit/s

// The mobile alone: the modem reads it, schedules it and runs its cycles.
const char* const kWorld = "dev add 20 type 23 announce\n";

// Two submaps of map 2 over four beacons: an item buffer of several chunks.
const char* const kUltoIni =
    "[map 2]\nRadio_channr = 0\n"
    "[submap 7]\nMap_ID = 2\nbeacon1 = 1\nbeacon2 = 1\nbeacon3 = 1\nStarting_beacon_0 = 1\n"
    "Submap_rotation = 4550\nService_area_X0 = 1.2\nService_area_Y0 = -0.5\n"
    "[submap 8]\nMap_ID = 2\nbeacon3 = 1\nbeacon4 = 1\nStarting_beacon_0 = 4\n"
    "[beacon 1]\nPosition_X = 0\nPosition_Y = 0\nPosition_Z = 2.5\nUS_Frequency = 31000\n"
    "[beacon 2]\nPosition_X = 10\nPosition_Y = 0\nPosition_Z = 2.5\nUS_Frequency = 35000\n"
    "[beacon 3]\nPosition_X = 10\nPosition_Y = 10\nPosition_Z = 2.5\nUS_Frequency = 39000\n"
    "[beacon 4]\nPosition_X = 0\nPosition_Y = 10\nPosition_Z = 2.5\nNimbet_Height = 0.8\n";

constexpr int kInternalPayload = 117, kInverseTimeReset = 113;
constexpr uint8_t kChunkSubcode = 6;
constexpr uint8_t kMobile = 20;
constexpr size_t kChunk = 46;

// One ulto-map chunk as the mobile heard it: its offset, size and last-chunk flag.
struct HeardChunk {
  uint32_t offset = 0;
  size_t size = 0;
  bool last = false;
};

class OrbinodeInverseUltoMap : public qxtest::HostSession {
 protected:
  void SetUp() override {
    const std::string store = qxtest::saveUltoStore(dir.file("root"), kUltoIni);
    ASSERT_GT(store.size(), ULTO_MAP_HEADER_SIZE + 3 * kChunk) << "several chunks to send";
    items = Bytes(store.begin() + ULTO_MAP_HEADER_SIZE, store.end());
    std::ofstream(dir.file("sys_options")) << "1";
    startSim(kWorld, kRadio);
    startNode();
    // The mobile is read, scheduled and answering the time resets before the upload is
    // asked for: a mobile still being read takes no upload.
    ASSERT_TRUE(qxtest::waitUntil([&] { return heard(kInverseTimeReset) >= 10; }, 15000)) << node.console();
  }

  size_t heard(int function) {
    size_t n = 0;
    for (const qxtest::HeardFrame& f : qxtest::simHeardFrames(sim, kMobile)) n += f.function == function;
    return n;
  }
  std::vector<HeardChunk> chunksHeard() {
    std::vector<HeardChunk> out;
    for (const qxtest::HeardFrame& h : qxtest::simHeardFrames(sim, kMobile)) {
      const Bytes& f = h.fields;
      if (h.function != kInternalPayload || f.size() < 6 || f[0] != kChunkSubcode) continue;
      HeardChunk c;
      c.size = f[1] & 0x7F;
      c.last = (f[1] & 0x80) != 0;
      c.offset = static_cast<uint32_t>(f[2] | f[3] << 8 | f[4] << 16 | static_cast<uint32_t>(f[5]) << 24);
      out.push_back(c);
    }
    return out;
  }
  bool holdsWholeMap() {
    const std::vector<std::string> s = sim.reportLines("dev 20 ultomap");
    return !s.empty() && s[0].find(" last 1 ") != std::string::npos;
  }
  std::string dumped() {
    const std::vector<std::string> d = sim.reportLines("dev 20 ultomap dump 0 1024");
    return d.empty() ? std::string() : d[0];
  }
  void askUpload() { ASSERT_TRUE(startsWith(misc(43, {kMobile}), kAck)) << node.console(); }

  Bytes items;  // the store's item buffer
};

TEST_F(OrbinodeInverseUltoMap, TheMobileHoldsACopyOfTheItemBufferSentIn46ByteChunks) {
  askUpload();
  ASSERT_TRUE(qxtest::waitUntil([&] { return holdsWholeMap(); }, 20000)) << node.console();
  EXPECT_EQ(dumped(), qxsim::toHex(items));
  const std::vector<HeardChunk> chunks = chunksHeard();
  const size_t expected = (items.size() + kChunk - 1) / kChunk;
  ASSERT_EQ(chunks.size(), expected) << "one send per chunk when every confirmation arrives";
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].offset, i * kChunk) << i;
    EXPECT_EQ(chunks[i].size, i + 1 < chunks.size() ? kChunk : items.size() - i * kChunk) << i;
    EXPECT_EQ(chunks[i].last, i + 1 == chunks.size()) << i;
  }
  stopNode();  // its console is whole once it has ended
  EXPECT_EQ(qxtest::countOf(node.console(), "Send ultomap confirm 0 \r\n"), expected) << node.console();
}

TEST_F(OrbinodeInverseUltoMap, ALostConfirmationSendsTheSameChunkAgain) {
  ASSERT_TRUE(sim.ok("dev 20 ultomap lose 3"));
  askUpload();
  ASSERT_TRUE(qxtest::waitUntil([&] { return holdsWholeMap(); }, 30000)) << node.console();
  EXPECT_EQ(dumped(), qxsim::toHex(items));
  const std::vector<HeardChunk> chunks = chunksHeard();
  const size_t expected = (items.size() + kChunk - 1) / kChunk;
  ASSERT_EQ(chunks.size(), expected + 3);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(chunks[i].offset, 0u) << "the first chunk again until confirmed";
  EXPECT_EQ(chunks[4].offset, kChunk);
}

// A chunk the mobile refuses (non-zero status) is sent again and the upload goes on
// from it once accepted: no part of the map is skipped.
TEST_F(OrbinodeInverseUltoMap, ARefusedChunkIsSentAgainAndNothingIsSkipped) {
  ASSERT_TRUE(sim.ok("dev 20 confirm 4"));
  askUpload();
  ASSERT_TRUE(qxtest::waitUntil([&] { return chunksHeard().size() >= 2; }, 10000)) << node.console();
  ASSERT_TRUE(sim.ok("dev 20 confirm 0"));
  ASSERT_TRUE(qxtest::waitUntil([&] { return holdsWholeMap(); }, 20000)) << node.console();
  EXPECT_EQ(dumped(), qxsim::toHex(items));
  const std::vector<HeardChunk> chunks = chunksHeard();
  EXPECT_EQ(chunks[0].offset, 0u);
  EXPECT_EQ(chunks[1].offset, 0u) << "the refused chunk again";
}

TEST_F(OrbinodeInverseUltoMap, AChunkNeverConfirmedIsSentElevenTimesAtMost) {
  ASSERT_TRUE(sim.ok("dev 20 ultomap lose 100"));
  askUpload();
  // The first send and ten retries, each after its back-off.
  ASSERT_TRUE(qxtest::waitUntil([&] { return chunksHeard().size() >= 11; }, 40000)) << node.console();
  // Longer than the largest back-off: no twelfth send follows.
  qxtest::waitUntil([] { return false; }, 3000);
  const std::vector<HeardChunk> chunks = chunksHeard();
  EXPECT_EQ(chunks.size(), 11u);
  for (const HeardChunk& c : chunks) EXPECT_EQ(c.offset, 0u);
  stopNode();
  EXPECT_NE(node.console().find("retry=10\r\n"), std::string::npos) << node.console();
  EXPECT_EQ(node.console().find("retry=11\r\n"), std::string::npos) << node.console();
}

}  // namespace
