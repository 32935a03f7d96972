// The store against the live map: the sync after a save and this modem's map as items.
#include <gtest/gtest.h>

#include "map/submap.h"
#include "unit/ultomap/ulto_map_fixture.h"

namespace {

// Loads INI text into the store, builds a live map through the fixture, sets this modem's map id
// and runs ultoMapSync(), then compares the store with the live map. The id has to be set before
// the sync, because it decides which stored map is replaced. The last two tests leave the sync out
// and check the buffer that createModemMapBuffer() builds from the live map.
class UltoMapSync : public UltoMapTest {
 protected:
  // Live map: beacons 5 and 6 in submap 0 at -90 degrees, a mobile beacon 9.
  void liveMap() {
    device(6, kBeaconVersion, {100, 200, 300});
    device(5, kBeaconVersion, {-100, 0, 50});
    mobile(9, kMobileBeaconVersion, {1, 1, 1});
    Submap* s = submap(0);
    member(s, 6, 40);
    member(s, 5, 0);
    s->setAngleXYWithoutMove(-90.0f);
  }
};

}  // namespace

TEST_F(UltoMapSync, ReplacesThisModemsMapAndSchedulesASave) {
  loadIni("[map 2]\nRadio_channr = 3\n[submap 0]\nMap_ID = 7\n[submap 4]\nMap_ID = 2\n[beacon 77]\n[submap 5]\nMap_ID = 2\nbeacon77=1\n");
  liveMap();
  set_map_id_in_ulto_map(2, false);
  ultoMapSync();
  ASSERT_EQ(ultoMap.submapsList.count(), 1) << "submaps 4 and 5 of map 2 gone, submap 0 of map 7 replaced";
  const UltoMapSubmap* s = ultoMap.submapsList.get(0);
  EXPECT_EQ(s->map_id, 2);
  // Rotation is stored in hundredths of a degree within a full turn: -90 becomes 270, hence 27000.
  EXPECT_EQ(s->rotation_x100deg, 27000);
  ASSERT_EQ(s->beacons_num, 2);
  EXPECT_EQ(s->beacons[0].address, 6);
  EXPECT_EQ(s->beacons[0].height_mm, 40);
  ASSERT_EQ(ultoMap.beaconsList.count(), 2) << "beacon 77 of map 2 gone, the mobile beacon not copied";
  // Store beacons come out as 5, 6 although device 6 was added first; the submap's own beacon list
  // above keeps member order, 6 first.
  EXPECT_EQ(ultoMap.beaconsList.get(0)->address, 5);
  EXPECT_EQ(ultoMap.beaconsList.get(1)->x_mm, 100);
  EXPECT_FALSE(ultoMap.beaconsList.get(1)->nimbet_mode);
  EXPECT_EQ(ultoMap.beaconsList.get(1)->map_id, 2);
  EXPECT_DOUBLE_EQ(ultoMap.saveTime, clock_.now() + 2.0);
  EXPECT_NE(ultoMap.ultoMapBuffer, nullptr);
}

TEST_F(UltoMapSync, DoesNothingWithoutAMapId) {
  loadIni(kSampleIni);
  liveMap();
  const Bytes before = storeBuffer();
  for (uint8_t id : {uint8_t{255}, uint8_t{4}}) {  // none, and a map the store lacks
    set_map_id_in_ulto_map(id, false);
    ultoMapSync();
    EXPECT_EQ(storeBuffer(), before);
    EXPECT_EQ(ultoMap.saveTime, 0.0);
  }
}

TEST_F(UltoMapSync, TheModemMapBufferParsesBackAsThatMap) {
  liveMap();
  uint8_t* buf = nullptr;
  // The call allocates buf and the caller owns it, so it has to be released with delete[].
  const uint32_t n = ultoMap.createModemMapBuffer(&buf, 4);
  UltoMap other;
  other.processUltoMapFile(buf, n);
  delete[] buf;
  EXPECT_EQ(other.beaconsList.count(), 2);
  ASSERT_EQ(other.submapsList.count(), 1);
  EXPECT_EQ(other.submapsList.get(0)->map_id, 4);
  EXPECT_EQ(other.submapsList.get(0)->rotation_x100deg, 27000);
  EXPECT_EQ(ultoMap.submapsList.count(), 0) << "the store itself is untouched";
}

TEST_F(UltoMapSync, AnEmptyModemMapIsOneZeroByte) {
  router.getMap()->deleteAllSubmaps();
  uint8_t* buf = nullptr;
  ASSERT_EQ(ultoMap.createModemMapBuffer(&buf, 4), 1u);
  EXPECT_EQ(buf[0], 0);
  delete[] buf;
}
