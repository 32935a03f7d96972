// This modem's map id in the store: a list giving another id rewrites "map.bin" from the
// store and restarts with 108, only when the store holds that map.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "unit/ultonet/ulto_net_fixture.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST_F(UltoNetTest, AListGivingAStoredMapRewritesTheMapFileAndRestarts) {
  loadIni("[map 4]\n[submap 1]\nMap_ID = 4\n");
  std::string out;
  EXPECT_EQ(exitOf(modemsList({{kOwnCpuId, 4}}), &out), ULTO_EXIT_MAP_ID) << out;
  EXPECT_NE(out.find("   Save map 4 from ultomap:\r\n"), std::string::npos) << out;
  EXPECT_TRUE(exists(file("map.bin")));
  EXPECT_EQ(get_map_id_in_ulto_map(), 4);
  EXPECT_EQ(exitOf(modemsList({{kOwnCpuId, 4}})), 0) << "the same id again";
}

TEST_F(UltoNetTest, AnIdTheStoreDoesNotHoldKeepsTheMapFile) {
  loadIni("[map 4]\n[submap 1]\nMap_ID = 4\n");
  for (uint8_t id : {7, 255}) {
    set_map_id_in_ulto_map(4, false);
    std::string out;
    EXPECT_EQ(exitOf(modemsList({{kOwnCpuId, id}}), &out), 0);
    EXPECT_NE(out.find("No map " + std::to_string(id) + " in ultomap, map file kept \r\n"), std::string::npos) << out;
    EXPECT_EQ(get_map_id_in_ulto_map(), id);
  }
  EXPECT_FALSE(exists(file("map.bin")));
}

TEST_F(UltoNetTest, WithoutJumpTheIdIsOnlyStored) {
  loadIni("[map 4]\n[submap 1]\nMap_ID = 4\n");
  EXPECT_EQ(console([] { set_map_id_in_ulto_map(4, false); }), "");
  EXPECT_EQ(get_map_id_in_ulto_map(), 4);
  EXPECT_FALSE(exists(file("map.bin")));
}
