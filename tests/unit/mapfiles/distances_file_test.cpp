// "distances.bin": the golden 24-byte file, cut and damaged files, items the loader
// must skip, and the save of the frozen ranges.
#include "soft_functions/distances_file.h"
#include "unit/mapfiles/map_file_fixture.h"

namespace {

// The trailing carriage return is part of the text sent to the console.
const char* const kLoadError = "Load distances error\r";

class DistancesFileTest : public MapFileTest {
 protected:
  void SetUp() override {
    MapFileTest::SetUp();
    // Beacons 5 and 6 are stationary and 4000 mm apart; 20 is the mobile whose ranges are not
    // loaded or saved.
    device(5, kBeaconVersion, {0, 0, 0});
    device(6, kBeaconVersion, {4000, 0, 0});
    mobile(20, kMobileBeaconVersion, {0, 0, 0});
  }

  // Loads bytes as the file; returns the result and fills out with the console.
  bool load(const Bytes& bytes, std::string* out) {
    writeBytes(file("distances.bin"), bytes);
    bool ok = false;
    *out = console([&] { ok = cflash_load_frozen_ranges(); });
    return ok;
  }

  static uint8_t rangeCount(uint8_t address) { return router.findDevice(address)->rangesContainer.getCount(); }
};

TEST_F(DistancesFileTest, TheGoldenFileAddsThePairAndSkipsTheItemToAMobile) {
  const Bytes golden = goldenFile("distances_pair.bin");
  // An 8-byte header and two items of 8 bytes.
  ASSERT_EQ(golden.size(), 24u);
  std::string out;
  EXPECT_TRUE(load(golden, &out));
  EXPECT_EQ(out, "");
  const RangeTuple* r = router.findDevice(5)->rangesContainer.find(6);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->range3d, 4000u);
  // Frozen in the file, marked as loaded (0x08) and, as every added range, 0x10.
  EXPECT_EQ(r->flags, 0x1A);
  EXPECT_EQ(router.findDevice(5)->rangesContainer.find(20), nullptr);
  EXPECT_EQ(rangeCount(5), 1);
}

struct Case {
  const char* name;
  // 19 bytes are the header, one whole item and 3 bytes of the next: the whole item is kept
  // although the load reports failure.
  size_t keep;          // bytes of the golden file kept
  bool ok;
  uint8_t rangesOf5;    // afterwards
};

const Case kCases[] = {
    {"header only", 8, true, 0},
    {"header and the first item and three bytes", 19, false, 1},
    {"header cut short", 7, false, 0},
    {"no bytes", 0, false, 0},
};

TEST_F(DistancesFileTest, CutFilesLoadWhatIsWholeAndReportTheRest) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Ranges survive from one case to the next, so they are cleared before counting.
    router.findDevice(5)->clearAllRanges();
    Bytes b = goldenFile("distances_pair.bin");
    b.resize(c.keep);
    std::string out;
    EXPECT_EQ(load(b, &out), c.ok);
    EXPECT_EQ(out, c.ok ? "" : kLoadError);
    EXPECT_EQ(rangeCount(5), c.rangesOf5);
  }
}

TEST_F(DistancesFileTest, AnotherSignatureOrNoFileAddsNothing) {
  Bytes b = goldenFile("distances_pair.bin");
  // Byte 3 is the last of the four signature bytes.
  b[3] ^= 0xFF;
  std::string out;
  EXPECT_FALSE(load(b, &out));
  EXPECT_EQ(out, kLoadError);
  EXPECT_EQ(rangeCount(5), 0);
  std::remove("distances.bin");
  // Starts as true, so the false below must come from the loader.
  bool ok = true;
  EXPECT_EQ(console([&] { ok = cflash_load_frozen_ranges(); }), kLoadError);
  EXPECT_FALSE(ok);
}

TEST_F(DistancesFileTest, ItemsOutsideTheKnownStationaryBeaconsAreSkipped) {
  // Zero, 255, the unknown address 9 and the mobile 20 are each skipped without failing the load,
  // so the good last item still arrives.
  const std::vector<DistancesFileItem> items = {
      {0, 6, 100, 2}, {5, 0, 100, 2}, {255, 6, 100, 2}, {5, 255, 100, 2},
      {9, 6, 100, 2}, {5, 9, 100, 2}, {20, 5, 100, 2}, {6, 5, 3999, 2},
  };
  const Bytes b = distancesFileEncode(items);
  std::string out;
  EXPECT_TRUE(load(b, &out));
  EXPECT_EQ(rangeCount(5), 0);
  EXPECT_EQ(rangeCount(20), 0);
  ASSERT_EQ(rangeCount(6), 1);
  EXPECT_EQ(router.findDevice(6)->rangesContainer.find(5)->range3d, 3999u);
}

TEST_F(DistancesFileTest, TheSaveWritesTheFrozenRangesOfTheStationaryBeacons) {
  router.findDevice(5)->rangesContainer.add({6, 4000, RANGE_FLAG_FROZEN});
  // Not frozen, so it is left out; the frozen range below is left out because 20 is a mobile.
  router.findDevice(5)->rangesContainer.add({7, 1234, 0});
  router.findDevice(20)->rangesContainer.add({5, 999, RANGE_FLAG_FROZEN});
  EXPECT_TRUE(cflash_save_frozen_ranges());
  // Numbers are stored low byte first: 4000 is 0x0FA0 and becomes A0 0F 00 00.
  const Bytes expected = {0x14, 0x7B, 0x29, 0x8A, 0, 0, 0, 0,  // header
                          5, 6, 0xA0, 0x0F, 0, 0, 0x12, 0};    // 5 -> 6, 4000 mm, 0x02 | 0x10
  EXPECT_EQ(readBytes(file("distances.bin")), expected);
}

TEST_F(DistancesFileTest, AFailedSaveKeepsTheOldFile) {
  writeBytes(file("distances.bin"), {9, 9});
  DurableFileOps o;
  // Makes the sync to disk fail. The old file must still hold its two bytes afterwards, so new
  // data may not replace it before the sync has succeeded.
  o.fsync = [](int) { return -1; };
  durable_file_set_ops(o);
  bool ok = true;
  EXPECT_EQ(console([&] { ok = cflash_save_frozen_ranges(); }), "Distances header error\r");
  EXPECT_FALSE(ok);
  EXPECT_EQ(readBytes(file("distances.bin")), Bytes({9, 9}));
}

}  // namespace
