// The ulto map's bytes: items, the buffer and "ulto_map.bin" with its header.
#include <gtest/gtest.h>

#include "map/ulto_map_items.h"
#include "unit/ultomap/ulto_map_fixture.h"
#include "utils/gen_utils.h"

namespace {

UltoMapBeacon beacon5() {
  UltoMapBeacon b;
  b.address = 5;
  b.x_mm = 1500, b.y_mm = -2000, b.z_mm = 250, b.nimbet_height = 800;
  b.nimbet_mode = true;
  b.us_tx_freq_high = 31000 >> 8;
  b.us_tx_periods = 20;
  b.tx_tdma_sequence_size = 2, b.tx_tdma_sequence_pos = 3;
  b.manually_located = true;
  return b;
}

const Bytes kBeacon5Item = {0x03, 0x00, 0x1B, 0x00, 0x05, 0xDC, 0x05, 0x00, 0x00, 0x30, 0xF8, 0xFF, 0xFF, 0xFA, 0x00,
                            0x00, 0x00, 0x20, 0x03, 0x00, 0x00, 0x01, 0x79, 0x14, 0x11, 0x00, 0x80, 0x89, 0xA4};

}  // namespace

TEST(UltoMapItems, Beacon5IsItsTwentyNineBytes) {
  uint8_t out[128];
  const uint16_t n = ulto_write_beacon_item(beacon5(), out);
  EXPECT_EQ(Bytes(out, out + n), kBeacon5Item);
  EXPECT_EQ(calc_crc16(out, n), 0);
}

TEST(UltoMapItems, Beacon5ReadsBackFromItsItem) {
  UltoMapBeacon b;
  ASSERT_TRUE(ulto_read_beacon_item(kBeacon5Item.data(), 27, &b));
  uint8_t out[128];
  EXPECT_EQ(Bytes(out, out + ulto_write_beacon_item(b, out)), kBeacon5Item);
  EXPECT_EQ(b.tx_tdma_sequence_pos, 3);
  EXPECT_TRUE(b.manually_located);
}

TEST(UltoMapItems, ASubmapItemOfThreeMembersAndFourPointsIs87Bytes) {
  UltoMapSubmap s;
  s.id = 9, s.map_id = 4, s.beacons_num = 3, s.service_zone_num_points = 4;
  for (uint8_t i = 0; i < 3; ++i) s.beacons[i] = {static_cast<uint8_t>(10 + i), 100 * i};
  for (uint8_t i = 0; i < 4; ++i) s.service_zone[i] = {1000 * i, -500 * i, 0, 0};
  uint8_t out[ULTO_SUBMAP_ITEM_MAX];
  const uint16_t n = ulto_write_submap_item(s, out);
  EXPECT_EQ(n, 89);
  EXPECT_EQ(out[2] | (out[3] << 8), 87);
  UltoMapSubmap back;
  ASSERT_TRUE(ulto_read_submap_item(out, 87, &back));
  EXPECT_EQ(back.beacons_num, 3);
  EXPECT_EQ(back.beacons[2].address, 12);
  EXPECT_EQ(back.service_zone[3].y_mm, -1500);
  EXPECT_FALSE(ulto_read_submap_item(out, 86, &back)) << "a size that does not match n and m";
}

TEST(UltoMapItems, AMemberCountAboveFourKeepsFourAndReadsTheRestInPlace) {
  UltoMapSubmap s;
  s.beacons_num = 4, s.helperBeaconAddress = 77;
  uint8_t out[ULTO_SUBMAP_ITEM_MAX + 10];
  ulto_write_submap_item(s, out);
  // Rebuild as if it carried 5 members: one more 5-byte member after the fourth.
  Bytes item(out, out + 8 + 20);
  item[7] = 5;
  item.insert(item.end(), {42, 0, 0, 0, 0});
  item.insert(item.end(), out + 28, out + 56);
  item[2] = static_cast<uint8_t>(item.size());
  UltoMapSubmap back;
  ASSERT_TRUE(ulto_read_submap_item(item.data(), static_cast<uint16_t>(item.size()), &back));
  EXPECT_EQ(back.beacons_num, 4);
  EXPECT_EQ(back.helperBeaconAddress, 77);
}

TEST_F(UltoMapTest, TheSampleIniSavesTheTwoHundredEighteenByteFile) {
  loadIni(kSampleIni);
  ASSERT_TRUE(ultoMap.save_ultomap_file());
  const Bytes file = readBytes(binPath());
  ASSERT_EQ(file.size(), 218u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 9), (Bytes{0xA6, 0x07, 0x91, 0x5D, 0x51, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(file.begin() + 9, file.begin() + 137), Bytes(128, 0));
  EXPECT_EQ(Bytes(file.begin() + 137, file.begin() + 137 + 29), kBeacon5Item);
  EXPECT_EQ(file[216], 0x90);
  EXPECT_EQ(file[217], 0x78);
  EXPECT_EQ(Bytes(file.begin() + 137, file.end()), storeBuffer());
  ASSERT_NE(ultoMap.mapsList.find(2), nullptr);
  EXPECT_EQ(ultoMap.mapsList.find(2)->checksum, 7449);
  EXPECT_EQ(ultoMap.beaconsList.find(5)->map_id, 2);
}

TEST_F(UltoMapTest, ASavedStoreLoadsBackWithItsFrozenFlag) {
  loadIni(kSampleIni);
  ultoMap.fIsFrozen = true;
  ASSERT_TRUE(ultoMap.save_ultomap_file());
  const Bytes saved = storeBuffer();
  resetStore();
  ASSERT_TRUE(ultoMap.load_ultomap_file());
  EXPECT_TRUE(ultoMap.isFrozen());
  EXPECT_EQ(ultoMap.saveTime, 0.0) << "loading schedules no save";
  EXPECT_EQ(storeBuffer(), saved);
  EXPECT_EQ(ultoMap.submapsList.find(7)->radio_channr, 3);
}

TEST_F(UltoMapTest, AnEmptyStoreSavesTheHeaderAloneAndLoadsBackEmpty) {
  ASSERT_TRUE(ultoMap.save_ultomap_file());
  const Bytes file = readBytes(binPath());
  ASSERT_EQ(file.size(), ULTO_MAP_HEADER_SIZE);
  EXPECT_EQ(file[4], 0);
  EXPECT_EQ(ultoMap.ultoMapBuffer, nullptr);
  ASSERT_TRUE(ultoMap.load_ultomap_file());
  EXPECT_EQ(ultoMap.submapsList.count(), 0);
  EXPECT_EQ(ultoMap.ultoMapBufferSize, 0u);
}
