// The store: parsing buffers whole or for one map, loading, saving a change only, the
// power-safe save and the deferred saves.
#include <gtest/gtest.h>

#include <cerrno>

#include "map/ulto_map_items.h"
#include "unit/ultomap/ulto_map_fixture.h"

namespace {

Bytes submapItem(uint8_t id, uint8_t mapId, uint8_t channel) {
  UltoMapSubmap s;
  s.id = id, s.map_id = mapId, s.radio_channr = channel;
  uint8_t out[ULTO_SUBMAP_ITEM_MAX];
  return Bytes(out, out + ulto_write_submap_item(s, out));
}

Bytes beaconItem(uint8_t address, int32_t x) {
  UltoMapBeacon b;
  b.address = address, b.x_mm = x;
  uint8_t out[128];
  return Bytes(out, out + ulto_write_beacon_item(b, out));
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace

TEST_F(UltoMapTest, ParsingSkipsBadItemsAndStopsAtOneRunningPastTheEnd) {
  Bytes bad = beaconItem(4, 1);
  bad[6] ^= 1;  // CRC no longer 0
  Bytes unknown = beaconItem(6, 1);
  unknown[0] = 9;
  Bytes cut = submapItem(8, 1, 0);
  cut.resize(cut.size() - 1);
  const Bytes buf = join({beaconItem(3, 1), bad, unknown, submapItem(2, 1, 5), cut});
  ultoMap.processUltoMapFile(buf.data(), static_cast<uint32_t>(buf.size()));
  EXPECT_EQ(ultoMap.beaconsList.count(), 1);
  EXPECT_EQ(ultoMap.submapsList.count(), 1);
  ASSERT_NE(ultoMap.mapsList.find(1), nullptr);
  EXPECT_EQ(ultoMap.mapsList.find(1)->radio_channr, 5);
}

TEST_F(UltoMapTest, ASubmapItemOfMapNoneCreatesNoMapRecord) {
  const Bytes buf = submapItem(2, ULTO_NO_MAP, 5);
  ultoMap.processUltoMapFile(buf.data(), static_cast<uint32_t>(buf.size()));
  EXPECT_EQ(ultoMap.submapsList.count(), 1);
  EXPECT_EQ(ultoMap.mapsList.count(), 0);
}

TEST_F(UltoMapTest, AOneMapBufferReplacesThatMapOnly) {
  const Bytes start = join({submapItem(1, 2, 0), submapItem(4, 2, 0), submapItem(6, 3, 0)});
  ultoMap.processUltoMapFile(start.data(), static_cast<uint32_t>(start.size()));
  const Bytes one = join({submapItem(5, 2, 7), submapItem(9, 2, 7)});
  EXPECT_TRUE(ultoMap.processUltoMapFile_1map(one.data(), static_cast<uint32_t>(one.size())));
  ASSERT_EQ(ultoMap.submapsList.count(), 3);
  EXPECT_EQ(ultoMap.submapsList.get(0)->id, 5);
  EXPECT_EQ(ultoMap.submapsList.get(1)->id, 6);
  EXPECT_EQ(ultoMap.submapsList.get(2)->id, 9);
  EXPECT_EQ(ultoMap.mapsList.find(2)->radio_channr, 7);
}

TEST_F(UltoMapTest, OneMapRefusals) {
  const Bytes start = submapItem(1, 2, 0);
  ultoMap.processUltoMapFile(start.data(), static_cast<uint32_t>(start.size()));
  struct Case {
    Bytes buf;
    const char* line;
  };
  const Case cases[] = {{join({submapItem(5, 2, 0), submapItem(6, 3, 0)}), "More than one map in 1-map file: 2, 3\r\n"},
                        {beaconItem(4, 0), "No maps in 1-map file"}};
  for (const Case& c : cases) {
    bool ok = true;
    const std::string out = console([&] { ok = ultoMap.processUltoMapFile_1map(c.buf.data(), static_cast<uint32_t>(c.buf.size())); });
    EXPECT_FALSE(ok) << c.line;
    EXPECT_EQ(out, c.line);
    ASSERT_EQ(ultoMap.submapsList.count(), 1) << "a refused buffer changes nothing";
    EXPECT_EQ(ultoMap.beaconsList.count(), 0);
  }
}

TEST_F(UltoMapTest, LoadRefusals) {
  loadIni(kSampleIni);
  ASSERT_TRUE(ultoMap.save_ultomap_file());
  const Bytes good = readBytes(binPath());
  struct Case {
    const char* name;
    Bytes file;
  };
  Bytes wrongSignature = good;
  wrongSignature[0] ^= 0xFF;
  Bytes dsizeBeyond = good;
  dsizeBeyond[7] = 0x7F;  // about 2 GB more than the file holds
  const Case cases[] = {{"short header", Bytes(good.begin(), good.begin() + 100)},
                        {"other signature", wrongSignature},
                        {"short data part", Bytes(good.begin(), good.end() - 1)},
                        {"dsize beyond the file", dsizeBeyond}};
  for (const Case& c : cases) {
    writeBytes(binPath(), c.file);
    EXPECT_FALSE(ultoMap.load_ultomap_file()) << c.name;
  }
  EXPECT_EQ(ultoMap.ultoMapBuffer, nullptr) << "a short data part leaves no buffer";
  EXPECT_EQ(ultoMap.ultoMapBufferSize, 0u);
  std::remove(binPath().c_str());
  EXPECT_FALSE(ultoMap.load_ultomap_file());
}

TEST_F(UltoMapTest, SaveIfDiffWritesOnlyAChange) {
  loadIni(kSampleIni);
  EXPECT_EQ(ultoMap.saveIfDiff(), UltoSaveResult::Written) << "no file yet";
  std::string out = console([] { EXPECT_FALSE(ultoMap.save_ultomap_file_ifdiff()); });
  EXPECT_EQ(out, "Ulto-map file to save is already the same\r");
  EXPECT_EQ(ultoMap.saveIfDiff(), UltoSaveResult::Unchanged);

  Bytes shortData = readBytes(binPath());
  const Bytes whole = shortData;
  shortData.pop_back();
  writeBytes(binPath(), shortData);
  EXPECT_TRUE(ultoMap.save_ultomap_file_ifdiff()) << "a data part shorter than dsize is different";
  EXPECT_EQ(readBytes(binPath()), whole);

  ultoMap.beaconsList.find(5)->x_mm = 1;
  EXPECT_TRUE(ultoMap.save_ultomap_file_ifdiff());
  EXPECT_NE(readBytes(binPath()), whole);
}

TEST_F(UltoMapTest, AFailingSaveStepKeepsTheOldFileByteForByte) {
  loadIni(kSampleIni);
  ASSERT_TRUE(ultoMap.save_ultomap_file());
  const Bytes old = readBytes(binPath());
  ultoMap.beaconsList.find(5)->x_mm = 42;
  const DurableFileOps failing[] = {
      {[](int, const void*, size_t) -> ssize_t { return errno = ENOSPC, -1; }, nullptr, nullptr},
      {nullptr, [](int) { return errno = EIO, -1; }, nullptr},
      {nullptr, nullptr, [](const char*, const char*) { return errno = EIO, -1; }}};
  for (const DurableFileOps& ops : failing) {
    durable_file_set_ops(ops);
    EXPECT_FALSE(ultoMap.save_ultomap_file());
    EXPECT_EQ(ultoMap.saveIfDiff(), UltoSaveResult::Failed);
    EXPECT_EQ(readBytes(binPath()), old);
  }
  durable_file_set_ops({});
  EXPECT_TRUE(ultoMap.save_ultomap_file());
  EXPECT_NE(readBytes(binPath()), old);
}

TEST_F(UltoMapTest, DeferredSavesRunOnceTheTimeHasPassed) {
  ultoMap.setFrozen(true);
  EXPECT_DOUBLE_EQ(ultoMap.saveTime, clock_.now() + 1.0);
  ultoMap.setFrozen(true);
  EXPECT_DOUBLE_EQ(ultoMap.saveTime, clock_.now() + 1.0) << "no change, no new time";
  clock_.advance(1.0);
  ultoMap.passed_100ms();
  EXPECT_TRUE(readBytes(binPath()).empty()) << "not past the time yet";
  clock_.advance(0.1);
  ultoMap.passed_100ms();
  const Bytes file = readBytes(binPath());
  ASSERT_EQ(file.size(), ULTO_MAP_HEADER_SIZE);
  EXPECT_EQ(file[8], 1);
  EXPECT_EQ(ultoMap.saveTime, 0.0);
}

TEST(UltoMapControlWords, FromTheSubmapFlags) {
  struct Case {
    bool mirrored, onTop, measure, useOwn;
    uint8_t word, word2;
  };
  const Case cases[] = {{false, true, false, false, 0x8C, 0x00},
                        {true, true, true, false, 0xAC, 0x10},
                        {false, false, false, true, 0x8E, 0x20},
                        {true, false, true, true, 0xAE, 0x30}};
  for (const Case& c : cases) {
    UltoMapSubmap s;
    s.submap_mirrored = c.mirrored, s.beacons_on_top = c.onTop;
    s.measure_temperature = c.measure, s.use_submap_temperature = c.useOwn;
    EXPECT_EQ(s.getControllWord(), c.word);
    EXPECT_EQ(s.getControlWord2(), c.word2);
  }
}

TEST_F(UltoMapTest, TheMapFileGettersSeeOneMapsRecords) {
  loadIni(std::string(kSampleIni) + "[submap 8]\nMap_ID = 3\n[map 3]\n");
  EXPECT_EQ(ulto_map_submaps_count(2), 1);
  EXPECT_EQ(ulto_map_beacons_count(2), 1);
  UltoMapSubmapView v;
  ASSERT_TRUE(ulto_map_submap(2, 0, &v));
  EXPECT_EQ(v.id, 7);
  EXPECT_EQ(v.basePoint.x, 1500) << "the first starting beacon's position";
  EXPECT_EQ(v.beaconHeightMm[0], 1200);
  EXPECT_FALSE(ulto_map_submap(2, 1, &v));
  UltoMapBeaconView b;
  ASSERT_TRUE(ulto_map_beacon(2, 0, &b));
  EXPECT_TRUE(b.manuallyLocated);
  EXPECT_EQ(ulto_map_beacons_count(3), 0);
}
