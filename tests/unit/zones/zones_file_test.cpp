// "zones.bin": the golden file byte for byte, the bad-file table, the loader's keep and
// drop rules and the power-safe save.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "soft_functions/zones_file.h"
#include "support/zones_golden.h"
#include "unit/zones/zones_fixture.h"

namespace {

// Checks the zone list's path to "zones.bin" and back, and the encoder and decoder on images in
// memory. Tests that save or load fill the global limitingZones through addZone, then compare the
// file or the reloaded list with kGolden or with copies damaged on purpose. The offsets used here
// follow from its 60 bytes: an 8-byte header with the zone count from byte 4, one 36-byte zone
// record, then four points of 4 bytes each. The printed messages are checked too, so stdout is
// captured around loads and failing saves.
Bytes readFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void writeFile(const std::string& name, const Bytes& b) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

const Bytes& kGolden = qxtest::zonesGoldenFile();

class ZonesFileTest : public ZonesTest {
 protected:
  // Height band, margin and alarm timeout stay at the zone's defaults, so the golden bytes also
  // pin those defaults.
  static void addGoldenZone() { addZone(3, 0x22, square10m()); }

  // Runs the loader and returns what it printed.
  static std::string load(bool* ok) {
    // GoogleTest allows one stdout capture at a time, so load must not be called while a test has
    // its own capture open.
    testing::internal::CaptureStdout();
    *ok = cflash_load_zones();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(ZonesFileTest, TheGoldenFileIsSavedByteForByteAndLoadsBack) {
  ASSERT_EQ(kGolden.size(), 60u);
  addGoldenZone();
  ASSERT_TRUE(cflash_save_zones());
  EXPECT_EQ(readFile("zones.bin"), kGolden);

  clearZones();
  addZone(77, 0, {});  // replaced by the load
  bool ok = false;
  EXPECT_EQ(load(&ok), "");
  EXPECT_TRUE(ok);
  ASSERT_EQ(limitingZones.getNumZones(), 1);
  const LimitingZone* z = limitingZones.getZoneByIndex(0);
  EXPECT_EQ(z->id, 3);
  EXPECT_EQ(z->zoneOptions, 0x22);
  EXPECT_EQ(z->z1_cm, -3000);
  EXPECT_EQ(z->z2_cm, 3000);
  EXPECT_EQ(z->defaultSettings.extDistanceMm, 1000);
  EXPECT_EQ(z->defaultSettings.alarmTimeout, 30);
  ASSERT_EQ(z->zonePolygon.getNumPoints(), 4);
  EXPECT_EQ(z->zonePolygon.getPoints()[2].xCm, 1000);
  EXPECT_EQ(z->zonePolygon.getPoints()[2].yCm, 1000);
  // Encoding the loaded list again also covers the record bytes that the field checks above do not
  // name.
  EXPECT_EQ(zonesFileEncode(limitingZones), kGolden);
}

TEST_F(ZonesFileTest, EveryKindOfZoneSurvivesASaveAndLoad) {
  // Values sit at the ends of their types: 255 is the largest count a uint8_t holds, and a radius
  // of 65000 would come back negative if read as a signed 16-bit number.
  LimitingZone* geo = addZone(8, 0x62, points(255));
  geo->extendedSettings.geofencing.mode = gfzMobileSimple;
  geo->extendedSettings.geofencing.ext.mobSimple.nimbetAddress = 41;
  geo->extendedSettings.geofencing.ext.mobSimple.radius_cm = 65000;
  geo->defaultSettings.extDistanceMm = -7;
  geo->z1_cm = -32768;
  LimitingZone* handover = addZone(200, ZONE_TYPE_HANDOVER, {});
  const uint8_t ids[] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(handover->extendedSettings.zsubmaps.submaps, ids, 8);
  const Bytes image = zonesFileEncode(limitingZones);
  // The sum is 1100 bytes; the handover zone has no points and takes its record only.
  EXPECT_EQ(image.size(), 8u + 36 + 255 * 4 + 36);

  const ZonesFileDecoded d = zonesFileDecode(image.data(), image.size());
  ASSERT_EQ(d.result, ZonesFileResult::ok);
  ASSERT_EQ(d.zones.size(), 2u);
  const LimitingZone& g = d.zones[0];
  EXPECT_EQ(g.extendedSettings.geofencing.mode, gfzMobileSimple);
  EXPECT_EQ(g.extendedSettings.geofencing.ext.mobSimple.nimbetAddress, 41);
  EXPECT_EQ(g.extendedSettings.geofencing.ext.mobSimple.radius_cm, 65000);
  EXPECT_EQ(g.defaultSettings.extDistanceMm, -7);
  EXPECT_EQ(g.z1_cm, -32768);
  ASSERT_EQ(g.zonePolygon.getNumPoints(), 255);
  EXPECT_EQ(g.zonePolygon.getPoints()[254].xCm, geo->zonePolygon.getPoints()[254].xCm);
  EXPECT_EQ(g.zonePolygon.getPoints()[254].yCm, geo->zonePolygon.getPoints()[254].yCm);
  EXPECT_EQ(d.zones[1].id, 200);
  EXPECT_EQ(d.zones[1].getZoneSubmapsNum(), 8);
  EXPECT_EQ(d.zones[1].extendedSettings.zsubmaps.submaps[7], 8);
}

TEST_F(ZonesFileTest, BadFiles) {
  // Announces two zones and repeats bytes 8-59 (record and points) after the first copy, so the
  // second record starts at byte 60.
  Bytes wrongSecond = kGolden;
  wrongSecond[4] = 2;
  const Bytes second(kGolden.begin() + 8, kGolden.end());
  wrongSecond.insert(wrongSecond.end(), second.begin(), second.end());
  wrongSecond[60] ^= 0x01;  // second record's signature

  Bytes shortPoints = kGolden;
  // 59 bytes remain: header and record are whole, but the last point lacks one byte.
  shortPoints.pop_back();

  Bytes zeroZones(kGolden.begin(), kGolden.begin() + 8);
  zeroZones[4] = 0;

  Bytes wrongSignature = kGolden;
  wrongSignature[3] = 0x49;

  // The rows fix when the old list is dropped. A bad header leaves zone 99 in place; once the
  // header is accepted the old list is gone, even if a record then fails. Zones read completely
  // before the failure stay (id 3), while a zone with cut points is not added.
  struct Case {
    const char* what;
    bool exists;
    Bytes file;
    bool ok;
    bool printsError;
    int zonesAfter;  // the list held one zone (id 99) before
    int firstId;
  } cases[] = {
      {"missing file", false, {}, false, true, 1, 99},
      {"empty file", true, {}, false, true, 1, 99},
      {"short header", true, Bytes(kGolden.begin(), kGolden.begin() + 7), false, true, 1, 99},
      {"wrong signature", true, wrongSignature, false, true, 1, 99},
      {"zero zones", true, zeroZones, true, false, 0, -1},
      {"header only, one zone announced", true, Bytes(kGolden.begin(), kGolden.begin() + 8), false, true, 0, -1},
      {"second record with a wrong signature", true, wrongSecond, false, true, 1, 3},
      {"short point read", true, shortPoints, false, true, 0, -1},
  };
  for (const auto& c : cases) {
    clearZones();
    addZone(99, 0, {});
    // Starting without a file makes the "missing file" row independent of its place in the table.
    std::remove("zones.bin");
    if (c.exists) writeFile("zones.bin", c.file);
    // Starts as the opposite of the expected result, so only a value written by load can pass.
    bool ok = !c.ok;
    const std::string out = load(&ok);
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(out, c.printsError ? "Load zones error\r" : "") << c.what;
    // Fatal on a mismatch, because the next check reads the zone at index 0.
    ASSERT_EQ(limitingZones.getNumZones(), c.zonesAfter) << c.what;
    if (c.firstId >= 0) {
      EXPECT_EQ(limitingZones.getZoneByIndex(0)->id, c.firstId) << c.what;
    }
  }
}

TEST_F(ZonesFileTest, DecoderResultsForCutFiles) {
  // Cuts at every length: 0-7 bytes break the header, 8-43 the record and 44-59 the points. No
  // length may yield a partial zone.
  for (size_t n = 0; n < kGolden.size(); ++n) {
    const ZonesFileDecoded d = zonesFileDecode(kGolden.data(), n);
    const ZonesFileResult expected = n < 8 ? ZonesFileResult::shortHeader
                                     : n < 44 ? ZonesFileResult::badRecord
                                              : ZonesFileResult::shortPoints;
    EXPECT_EQ(d.result, expected) << n;
    EXPECT_TRUE(d.zones.empty()) << n;
  }
  EXPECT_EQ(zonesFileDecode(nullptr, 60).result, ZonesFileResult::shortHeader);
}

TEST_F(ZonesFileTest, AFailedSaveKeepsTheOldFileAndPrintsItsLine) {
  writeFile("zones.bin", kGolden);
  addZone(5, 0, square10m());
  DurableFileOps failing;
  // Only the write step is replaced; it fails as a full disk would.
  failing.write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  durable_file_set_ops(failing);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(cflash_save_zones());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Save zones error\r");
  EXPECT_EQ(readFile("zones.bin"), kGolden);

  // With no zones the same write failure is reported by the header message instead.
  clearZones();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(cflash_save_zones());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Save zones header error\r");
  EXPECT_EQ(readFile("zones.bin"), kGolden);

  // The real operations must be back before the next save, which then replaces the 60 golden bytes
  // with a bare header: the signature and a zero count.
  durable_file_set_ops({});
  EXPECT_TRUE(cflash_save_zones());
  EXPECT_EQ(readFile("zones.bin"), Bytes({0x08, 0x16, 0x27, 0x48, 0, 0, 0, 0}));
}

}  // namespace
