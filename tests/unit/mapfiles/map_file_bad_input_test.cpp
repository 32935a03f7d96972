// Truncated and damaged "map.bin" files, one row per case: what each leaves in the map
// and what it prints. The start-up state is submap 0 with beacon 9 as its only member
// and map flags 0x77, so that "changes nothing" can be seen.
#include <functional>

#include "soft_functions/map_file_codec.h"
#include "unit/mapfiles/map_file_fixture.h"
#include "utils/le_bytes.h"

namespace {

// Offsets in the 437-byte golden map.
constexpr size_t kSubmap1 = MAP_FILE_HEADER_SIZE + MAP_FILE_SUBMAP_SIZE;
// The device records come in the order modem, 5, 6, 20, 30, so beacon 5 is one record in and
// mobile 20 is three.
constexpr size_t kDevices = MAP_FILE_HEADER_SIZE + 2 * MAP_FILE_SUBMAP_SIZE;
constexpr size_t kDevice5 = kDevices + MAP_FILE_DEVICE_SIZE;
constexpr size_t kDevice20 = kDevices + 3 * MAP_FILE_DEVICE_SIZE;
constexpr size_t kBlock20 = kDevice20 + MAP_FILE_DEVICE_SIZE;
// Only mobile 20 has a block behind its record: one count byte and two words of four bytes, 1 + 2
// * 4 = 9.
constexpr size_t kDevice30 = kBlock20 + 9;
constexpr size_t kTail = kDevice30 + MAP_FILE_DEVICE_SIZE;
constexpr size_t kFlags = 31;

const char* const kLoadError = "Load map error\r";

// A row with loaded true may still have lost part of the file. One submap means that the second
// submap record was dropped, and mapFlags tells whether the tail was used: 0x11 comes from the
// file, 0x77 is the start-up value.
struct Case {
  const char* name;
  std::function<void(Bytes&)> damage;
  bool loaded;
  bool errorLine;
  uint8_t submaps;        // after the load
  uint32_t mapFlags;      // after the load
  bool has30;             // robot 30 in the device list
  uint8_t mobileWords;    // no-service words of mobile 20 (255: device 20 absent)
};

// GoogleTest finds this overload by the argument's type and prints the case name in its messages;
// without it the struct would appear as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void cut(Bytes& b, size_t n) { b.resize(n); }

// A bad header, or data that ends before the last announced device, rejects the whole file, while
// a bad tail, second submap or robot record costs only that record. Byte 9 of the header is the
// device count: set to 7 over five written records, it makes the reader run out of data. The empty
// file is the one failing row without an error line.
const Case kCases[] = {
    {"empty file", [](Bytes& b) { b.clear(); }, false, false, 1, 0x77, false, 255},
    {"header cut short", [](Bytes& b) { cut(b, 11); }, false, true, 1, 0x77, false, 255},
    {"another header signature", [](Bytes& b) { b[0] ^= 0xFF; }, false, true, 1, 0x77, false, 255},
    {"ends inside the second submap record", [](Bytes& b) { cut(b, kSubmap1 + 50); }, false, true, 1, 0x77,
     false, 255},
    {"ends inside a device record", [](Bytes& b) { cut(b, kDevice5 + 20); }, false, true, 1, 0x77, false, 255},
    {"ends inside the no-service block", [](Bytes& b) { cut(b, kBlock20 + 3); }, false, true, 1, 0x77, false,
     255},
    {"more devices announced than written", [](Bytes& b) { cut(b, kTail); b[9] = 7; }, false, true, 1, 0x77,
     false, 255},
    {"no tail", [](Bytes& b) { cut(b, kTail); }, true, false, 2, 0x77, true, 2},
    {"tail with another signature", [](Bytes& b) { b[kTail] ^= 0xFF; }, true, false, 2, 0x77, true, 2},
    {"tail cut short", [](Bytes& b) { cut(b, kTail + 10); }, true, false, 2, 0x77, true, 2},
    {"second submap with another signature", [](Bytes& b) { b[kSubmap1] ^= 0xFF; }, true, false, 1, 0x11, true,
     2},
    {"second submap with id 255", [](Bytes& b) { b[kSubmap1 + 4] = 255; }, true, false, 1, 0x11, true, 2},
    {"second submap repeats id 0", [](Bytes& b) { b[kSubmap1 + 4] = 0; }, true, false, 1, 0x11, true, 2},
    {"robot record with another signature", [](Bytes& b) { b[kDevice30] ^= 0xFF; }, true, false, 2, 0x11, false,
     2},
    {"robot record with address 255", [](Bytes& b) { b[kDevice30 + 4] = 255; }, true, false, 2, 0x11, false, 2},
    {"robot record with address 0", [](Bytes& b) { b[kDevice30 + 4] = 0; }, true, false, 2, 0x11, false, 2},
    {"robot record of a modem type", [](Bytes& b) { b[kDevice30 + 8] = 24; }, true, false, 2, 0x11, false, 2},
    {"bit 5 set by an old writer without a block",
     [](Bytes& b) { b[kDevice5 + kFlags] |= MAP_FILE_DEV_NO_SERVICE; }, true, false, 2, 0x11, true, 2},
    {"a block after a beacon is read past, not applied",
     [](Bytes& b) {
       // The block holds one word, 0xAA, directly behind the record of beacon 5. Devices 20 and 30
       // are found again only if the reader steps over its five bytes.
       b[kDevice5 + kFlags] |= MAP_FILE_DEV_NO_SERVICE;
       const uint8_t block[] = {1, 0xAA, 0, 0, 0};
       b.insert(b.begin() + kDevice5 + MAP_FILE_DEVICE_SIZE, block, block + sizeof block);
     },
     true, false, 2, 0x11, true, 2},
    {"a block word count above 7 reads 7 words",
     [](Bytes& b) {
       // Two words are already there and 20 zero bytes add five more, so the block is 1 + 7 * 4 =
       // 29 bytes long. A reader that believed the 9 would take eight bytes of robot 30's record
       // as words.
       b[kBlock20] = 9;
       b.insert(b.begin() + kBlock20 + 9, 20, 0);
     },
     true, false, 2, 0x11, true, 7},
};

class MapFileBadInputTest : public MapFileTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    MapFileTest::SetUp();
    device(9, kBeaconVersion, {0, 0, 0});
    member(submap(0), 9, 0);
    router.getMap()->mapFlags = 0x77;
    // Cleared so that isTmpUnfrozen, checked after the load, speaks for the load alone.
    router.unfreezeEndTimeSec = 0.0;  // the arrival of beacon 9 unfroze the router
  }
};

TEST_P(MapFileBadInputTest, LeavesTheStateAndLineOfItsCase) {
  const Case& c = GetParam();
  Bytes bytes = goldenFile("map_two_submaps.bin");
  // The offsets hold for this size only. A missing golden file reads as empty and stops here,
  // before the damage indexes into it.
  ASSERT_EQ(bytes.size(), 437u);
  c.damage(bytes);
  writeBytes(file("map.bin"), bytes);

  // Starts as the opposite of the expected value, so the check cannot pass on the initial value.
  bool loaded = !c.loaded;
  const std::string out = console([&] { loaded = cflash_init_map(); });
  EXPECT_EQ(loaded, c.loaded);
  EXPECT_EQ(out.find(kLoadError) != std::string::npos, c.errorLine) << out;
  EXPECT_FALSE(mapIsInitializing());
  Map* map = router.getMap();
  EXPECT_EQ(map->getSubmapCount(), c.submaps);
  EXPECT_EQ(map->mapFlags, c.mapFlags);
  EXPECT_EQ(router.findDevice(30) != nullptr, c.has30);
  EXPECT_EQ(router.findDevice(255), nullptr);
  Device* d20 = router.findDevice(20);
  // 255 marks the rows in which the file is refused as a whole.
  if (c.mobileWords == 255) {
    EXPECT_EQ(d20, nullptr);
    // Nothing of the file reached the map: submap 0 keeps its one member.
    ASSERT_NE(submap(0), nullptr);
    EXPECT_EQ(submap(0)->getDevicesCount(), 1);
    EXPECT_NE(submap(0)->findSubmapDevice(9), nullptr);
    EXPECT_FALSE(router.isTmpUnfrozen());
  } else {
    ASSERT_NE(d20, nullptr);
    EXPECT_EQ(d20->getNoServiceSubmapsSize(), c.mobileWords);
    EXPECT_EQ(asMobileDevice(d20)->noServiceSubmaps[0], 5u);
    EXPECT_NE(router.findDevice(5), nullptr);
    EXPECT_EQ(router.findDevice(5)->getNoServiceSubmapsSize(), 0);
    // A successful load replaces submap 0 instead of merging into it, so beacon 9 is no longer a
    // member.
    EXPECT_EQ(submap(0)->findSubmapDevice(9), nullptr);
    EXPECT_TRUE(router.isTmpUnfrozen());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MapFileBadInputTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Test names may not hold spaces or punctuation, so "empty file"
                           // becomes "emptyfile". Names must still differ after this stripping, as
                           // GoogleTest refuses duplicates.
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                           return n;
                         });

// A missing file gives the same quiet false as an empty one; a damaged one prints the load error.
TEST_F(MapFileTest, NoFileLoadsNothingAndPrintsNothing) {
  bool loaded = true;
  EXPECT_EQ(console([&] { loaded = cflash_init_map(); }), "");
  EXPECT_FALSE(loaded);
  EXPECT_EQ(router.getMap()->getSubmapCount(), 1);
}

}  // namespace
