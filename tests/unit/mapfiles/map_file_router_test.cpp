// The router's delayed saves write the files, and leaving the frozen state reloads the
// frozen distances.
#include <unistd.h>

#include "soft_functions/distances_file.h"
#include "unit/mapfiles/map_file_fixture.h"

namespace {

TEST_F(MapFileTest, TheRouterServiceWritesTheMapAndTheRangesOnceTheirDelaysHavePassed) {
  // Members already and sleeping: the device check of the service pass would otherwise
  // add them to the map or put them to sleep, each delaying the map save again.
  device(5, kBeaconVersion, {0, 0, 0}, amSleeping)->rangesContainer.add({6, 4000, RANGE_FLAG_FROZEN});
  device(6, kBeaconVersion, {4000, 0, 0}, amSleeping);
  member(submap(0), 5, 0);
  member(submap(0), 6, 0);
  router.mapSaveDelay1Sec();
  router.rangesSaveDelay1Sec();
  console([] { router_service(); });
  EXPECT_NE(access("map.bin", F_OK), 0);
  EXPECT_NE(access("distances.bin", F_OK), 0);
  clock_.advance(1.5);
  console([] { router_service(); });
  const Bytes map = readBytes(file("map.bin"));
  EXPECT_EQ(map.size(), MAP_FILE_HEADER_SIZE + MAP_FILE_SUBMAP_SIZE + 3 * MAP_FILE_DEVICE_SIZE + MAP_FILE_TAIL_SIZE);
  EXPECT_EQ(readBytes(file("distances.bin")).size(), DISTANCES_FILE_HEADER_SIZE + DISTANCES_FILE_ITEM_SIZE);
}

TEST_F(MapFileTest, LeavingTheFrozenStateReloadsTheFrozenDistances) {
  device(5, kBeaconVersion, {0, 0, 0});
  device(6, kBeaconVersion, {4000, 0, 0});
  writeBytes(file("distances.bin"), goldenFile("distances_pair.bin"));
  router.setControlWordWithActions(RCW_MAP_FROZEN);
  EXPECT_EQ(router.findDevice(5)->rangesContainer.find(6), nullptr);
  console([] { router.setControlWordWithActions(0); });
  const RangeTuple* r = router.findDevice(5)->rangesContainer.find(6);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->range3d, 4000u);
}

}  // namespace
