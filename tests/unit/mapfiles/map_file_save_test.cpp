// Saving "map.bin": failures of the power-safe writer, the guard against a second save
// while one runs, the no-service flag only with its block, the trace lines, and the
// erase of the three map files.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <functional>

#include "soft_functions/distances_file.h"
#include "soft_functions/map_file_codec.h"
#include "soft_functions/zones_file.h"
#include "unit/mapfiles/map_file_fixture.h"

namespace {

// ops builds a new set of operations for each use, and name goes into the failure trace.
struct WriterFault {
  const char* name;
  std::function<DurableFileOps()> ops;
};

// Each entry replaces one operation and leaves the others unset; an unset operation runs as usual,
// which is why a set with a single fault reaches the step it is meant for.
const WriterFault kFaults[] = {
    {"write", [] {
       DurableFileOps o;
       o.write = [](int, const void*, size_t) -> ssize_t {
         errno = ENOSPC;
         return -1;
       };
       return o;
     }},
    {"fsync", [] {
       DurableFileOps o;
       o.fsync = [](int) {
         errno = EIO;
         return -1;
       };
       return o;
     }},
    {"rename", [] {
       DurableFileOps o;
       // Old bytes that survive a failed rename show that the new content is not written into
       // map.bin itself.
       o.rename = [](const char*, const char*) {
         errno = EIO;
         return -1;
       };
       return o;
     }},
};

TEST_F(MapFileTest, AFailingWriterStepKeepsTheOldFileAndPrintsTheSaveError) {
  device(5, kBeaconVersion, {1, 2, 3});
  for (const WriterFault& f : kFaults) {
    SCOPED_TRACE(f.name);
    const Bytes old = {1, 2, 3, 4, 5};
    // Written again in each round, because the successful save at the end of the round before has
    // replaced it.
    writeBytes(file("map.bin"), old);
    durable_file_set_ops(f.ops());
    bool saved = true;
    const std::string out = console([&] { saved = cflash_save_map(); });
    // The real operations must be back before the last check of the round, which expects a save to
    // go through.
    durable_file_set_ops({});
    EXPECT_FALSE(saved);
    EXPECT_NE(out.find("Save map error\r"), std::string::npos) << out;
    EXPECT_EQ(readBytes(file("map.bin")), old);
    // The guard is released: the next save goes through.
    EXPECT_TRUE(console([] { EXPECT_TRUE(cflash_save_map()); }).find("error") == std::string::npos);
  }
}

TEST_F(MapFileTest, ASaveRequestedWhileOneRunsIsRefused) {
  // -1 means that the write hook never ran, so the final check for 0 proves both that it was
  // reached and that the inner save was refused.
  int inner = -1;
  DurableFileOps o;
  // The second save is started from inside the first one's write, when the guard is certainly
  // held. The bytes are then passed on to the real write, so that the outer save still succeeds.
  o.write = [&inner](int fd, const void* buf, size_t n) {
    if (inner < 0) inner = cflash_save_map() ? 1 : 0;
    return ::write(fd, buf, n);
  };
  durable_file_set_ops(o);
  console([] { EXPECT_TRUE(cflash_save_map()); });
  EXPECT_EQ(inner, 0);
}

// Both the router's control word and the submap must be frozen before the save writes anything. A
// file that does not exist reads as empty, which is how the first half sees that nothing was
// written.
TEST_F(MapFileTest, TheFrozenOnlySaveWritesOnlyAWhollyFrozenMap) {
  console([] { EXPECT_FALSE(cflash_save_map_if_frozen()); });
  EXPECT_TRUE(readBytes(file("map.bin")).empty());
  router.setControlWord(RCW_MAP_FROZEN);
  submap(0)->setFrozen(true);
  ASSERT_TRUE(router.isWholeMapFrozen());
  console([] { EXPECT_TRUE(cflash_save_map_if_frozen()); });
  EXPECT_FALSE(readBytes(file("map.bin")).empty());
  submap(0)->setFrozen(false);
}

// The flag tells a reader that a block follows the record, so a writer that set it from the word
// count alone would announce a block that is not there.
TEST_F(MapFileTest, OnlyARecordFollowedByItsBlockCarriesTheNoServiceFlag) {
  // A beacon record with a no-service word count but no bitmap object of a mobile.
  device(5, kBeaconVersion, {0, 0, 0})->setNoServiceSubmapsSize(2);
  MobileDevice* m = mobile(20, kMobileBeaconVersion, {0, 0, 0});
  const uint8_t bitmap[] = {1, 0x0F, 0, 0, 0};
  ASSERT_TRUE(m->processNoServiceSubmaps(bitmap, sizeof bitmap));
  console([] { EXPECT_TRUE(cflash_save_map()); });

  const Bytes b = readBytes(file("map.bin"));
  const size_t devices = MAP_FILE_HEADER_SIZE + MAP_FILE_SUBMAP_SIZE;
  // Three records, for the modem, beacon 5 and mobile 20, and one block of 1 + 4 = 5 bytes.
  ASSERT_EQ(b.size(), devices + 3 * MAP_FILE_DEVICE_SIZE + 5 + MAP_FILE_TAIL_SIZE);
  // Byte 4 of a record is the device address and byte 31 holds the flags. The modem's record comes
  // first, so beacon 5 is one record in and mobile 20 two.
  EXPECT_EQ(b[devices + MAP_FILE_DEVICE_SIZE + 4], 5);
  EXPECT_EQ(b[devices + MAP_FILE_DEVICE_SIZE + 31] & MAP_FILE_DEV_NO_SERVICE, 0);
  EXPECT_EQ(b[devices + 2 * MAP_FILE_DEVICE_SIZE + 31] & MAP_FILE_DEV_NO_SERVICE, MAP_FILE_DEV_NO_SERVICE);
  // The block starts right after the mobile's record: the word count, then the low byte of its
  // only word.
  EXPECT_EQ(b[devices + 3 * MAP_FILE_DEVICE_SIZE], 1);
  EXPECT_EQ(b[devices + 3 * MAP_FILE_DEVICE_SIZE + 1], 0x0F);
}

// The expected texts are exact to the character, and saving and loading differ: three spaces stand
// before the base height when saving and four when loading, and the device headings are not the
// same either. The height -1234 mm is printed as -123, the centimetres that are stored.
TEST_F(MapFileTest, TheTraceLinesFollowTheirSwitch) {
  device(5, kBeaconVersion, {1000, 2000, 300});
  member(submap(0), 5, -1234);
  submap(0)->basePoint = {1000, 2000, 300};
  const std::string quiet = console([] { cflash_save_map(); });
  EXPECT_EQ(quiet.find("Submap 0:"), std::string::npos) << quiet;

  debugLoadSaveMap = true;
  const std::string saved = console([] { cflash_save_map(); });
  EXPECT_NE(saved.find("   Submap 0: 0.000000,1000.000000,2000.000000   300.000000 \r\n"
                       "   Devices: 1 \r\n"
                       "     device 5   h= -123.000000\r\n"),
            std::string::npos)
      << saved;
  // The modem has version 0.0 and type 255 in this fixture; 7.40 1 type 22 is kBeaconVersion.
  EXPECT_NE(saved.find("   Devices: \r     0: 0.0 0 type 255\r\n     5: 7.40 1 type 22\r\n"), std::string::npos)
      << saved;
  EXPECT_NE(saved.find("   Save OK \r"), std::string::npos);

  const std::string loaded = console([] { cflash_init_map(); });
  EXPECT_NE(loaded.find("   Submap 0: 0.000000,1000.000000,2000.000000    300.000000 \r\n"
                        "   Devices: \r     device 5   h= -123.000000\r\n"),
            std::string::npos)
      << loaded;

  DurableFileOps o;
  o.rename = [](const char*, const char*) { return -1; };
  durable_file_set_ops(o);
  const std::string failed = console([] { cflash_save_map(); });
  // This line belongs to the trace and is not the "Save map error" line, which is printed with the
  // switch off as well.
  EXPECT_NE(failed.find("   Save error \r"), std::string::npos) << failed;
}

// Starts from something to lose in each place: two submaps with a member each, a zone whose save
// is still pending, and three files that are not empty.
class MapEraseTest : public MapFileTest {
 protected:
  void SetUp() override {
    MapFileTest::SetUp();
    device(5, kBeaconVersion, {0, 0, 0});
    device(6, kBeaconVersion, {4000, 0, 0});
    member(submap(0), 5, 0);
    ASSERT_EQ(router.getMap()->addSubmap(3), 3);
    member(submap(3), 6, 0);
    limitingZones.findOrAddZone(4);
    // The pending save is there to be cancelled; if it outlived the erase, it could fill zones.bin
    // again.
    limitingZones.scheduleSave();
    for (const char* name : {"map.bin", "zones.bin", "distances.bin"}) writeBytes(file(name), {1, 2, 3});
  }

  static bool allEmpty() {
    for (const char* name : {"map.bin", "zones.bin", "distances.bin"}) {
      // The access check is needed because readBytes returns nothing for a missing file too, and
      // the files must exist and be empty. The bare names work because SetUp entered the scratch
      // directory.
      if (access(name, F_OK) != 0 || !readBytes(name).empty()) return false;
    }
    return true;
  }
};

TEST_F(MapEraseTest, LeavesThreeEmptyFilesOneEmptySubmapAndOnlyTheModem) {
  console([] { EXPECT_TRUE(cflash_save_saveable_erase_map()); });
  EXPECT_TRUE(allEmpty());
  // The test writes no settings file itself; it is expected to exist once the erase has run.
  EXPECT_EQ(access("settings.bin", F_OK), 0);
  ASSERT_EQ(router.getMap()->getSubmapCount(), 1);
  EXPECT_EQ(submap(0)->getDevicesCount(), 0);
  EXPECT_EQ(router.getDevicesCount(), 1);
  EXPECT_EQ(limitingZones.getNumZones(), 0);
  // No zone save is left to write the deleted zones back.
  EXPECT_EQ(limitingZones.saveTimeSec, 0.0);

  // The next start-up finds the empty files.
  bool loaded = true;
  EXPECT_EQ(console([&] { loaded = cflash_init_map(); }), "");
  EXPECT_FALSE(loaded);
  // Unlike an empty map.bin, which is passed over in silence, empty distance and zone files each
  // print an error line.
  EXPECT_EQ(console([] { cflash_load_frozen_ranges(); }), "Load distances error\r");
  EXPECT_EQ(console([] { cflash_load_zones(); }), "Load zones error\r");
}

// With true the modem and beacons 5 and 6 stay in the device list, but they lose their places in
// the map: submap 3 goes and submap 0 is emptied.
TEST_F(MapEraseTest, TheKeepListEraseKeepsTheDevices) {
  console([] { EXPECT_TRUE(cflash_save_saveable_erase_map(true)); });
  EXPECT_TRUE(allEmpty());
  EXPECT_EQ(router.getDevicesCount(), 3);
  EXPECT_EQ(submap(0)->getDevicesCount(), 0);
  EXPECT_EQ(router.getMap()->getSubmapCount(), 1);
}

// The failing rename keeps map.bin as it was, and the submaps and devices in memory must be
// untouched as well, so emptying the file has to come before any change to them.
TEST_F(MapEraseTest, AFailedEmptyingOfTheMapStopsTheErase) {
  DurableFileOps o;
  o.rename = [](const char*, const char*) { return -1; };
  durable_file_set_ops(o);
  console([] { EXPECT_FALSE(cflash_save_saveable_erase_map()); });
  durable_file_set_ops({});
  EXPECT_EQ(readBytes(file("map.bin")), Bytes({1, 2, 3}));
  EXPECT_EQ(router.getMap()->getSubmapCount(), 2);
  EXPECT_EQ(router.getDevicesCount(), 3);
}

}  // namespace

namespace {

TEST_F(MapFileTest, TheSaveFromTheUltoMapKeepsTheModemAndTheMobilesAndTurnsTheTraceOn) {
  device(5, kBeaconVersion, {0, 0, 0});
  mobile(20, kMobileBeaconVersion, {100, 200, 300});
  const std::string out = console([] { EXPECT_TRUE(cflash_save_ultomap_map()); });
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // output begins with the line.
  EXPECT_EQ(out.rfind("   Save map 255 from ultomap:\r\n", 0), 0u) << out;
  EXPECT_NE(out.find("   Save OK \r"), std::string::npos) << out;
  EXPECT_TRUE(debugLoadSaveMap);

  const Bytes b = readBytes(file("map.bin"));
  const MapFileDecoded d = mapFileDecode(b.data(), b.size());
  ASSERT_EQ(d.result, MapFileResult::ok);
  EXPECT_EQ(d.headerSubmaps, 0);
  // The modem and mobile 20 are counted; beacon 5 is left out, and so are the submaps.
  EXPECT_EQ(d.headerDevices, 2);
  ASSERT_EQ(d.content.devices.size(), 1u);  // the modem's record (address 0) is not returned
  EXPECT_EQ(d.content.devices[0].adr, 20);
  EXPECT_EQ(d.content.devices[0].pos.z, 300);
  EXPECT_TRUE(d.hasTail);
  EXPECT_EQ(d.content.tail.ultoMapId, 255);

  DurableFileOps o;
  o.write = [](int, const void*, size_t) -> ssize_t { return -1; };
  durable_file_set_ops(o);
  const std::string failed = console([] { EXPECT_FALSE(cflash_save_ultomap_map()); });
  EXPECT_NE(failed.find("Save map from ultomap error\r"), std::string::npos) << failed;
  // The failed save leaves the file of the successful one in place.
  EXPECT_EQ(readBytes(file("map.bin")), b);
}

TEST(MapFileCodecTest, AtMost255RecordsAreWrittenAndTheHeaderCountsThem) {
  MapFileContent c;
  for (int i = 0; i < 300; ++i) {
    MapFileDevice d;
    // Addresses run from 1 to 250 and then start again, as at i = 250, so they avoid 0 and 255.
    // Repeated addresses are kept: the codec limits the number of records, not the duplicates.
    d.adr = static_cast<uint8_t>(1 + i % 250);
    c.devices.push_back(d);
  }
  const std::vector<uint8_t> image = mapFileEncode(c);
  ASSERT_EQ(image.size(), MAP_FILE_HEADER_SIZE + 255 * MAP_FILE_DEVICE_SIZE + MAP_FILE_TAIL_SIZE);
  // The count is a single byte, so 255 is the most it can announce. Finding the tail after
  // decoding shows that count and records agree.
  EXPECT_EQ(image[9], 255);
  const MapFileDecoded d = mapFileDecode(image.data(), image.size());
  EXPECT_EQ(d.result, MapFileResult::ok);
  EXPECT_TRUE(d.hasTail);
  EXPECT_EQ(d.content.devices.size(), 255u);
}

TEST(MapFileCodecTest, AnglesAreStoredInHundredthsOfADegreeFrom0To35999) {
  struct Case {
    float deg;
    uint16_t cdeg;
  };
  // Angles are first brought into one turn: -360.25 becomes 359.75 and 725.5 becomes 5.5. 359.999
  // must give 35999, since 36000 would be out of range, and infinity and NaN give 0.
  const Case cases[] = {{-0.5f, 35950}, {0.0f, 0}, {359.999f, 35999}, {360.0f, 0}, {-360.25f, 35975},
                        {725.5f, 550},  {HUGE_VALF, 0}, {std::nanf(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(mapFileAngleToCdeg(c.deg), c.cdeg) << c.deg;
}

}  // namespace
