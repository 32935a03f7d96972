// The settings file: its grammar, conversions and index limits.
#include <gtest/gtest.h>

#include <functional>

#include "unit/ultomap/ulto_map_fixture.h"

namespace {

struct IniCase {
  const char* name;
  const char* lines;  // key lines of [submap 7]
  std::function<void(const UltoMapSubmap&)> check;
};

void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }

class UltoMapIniTable : public UltoMapTest, public testing::WithParamInterface<IniCase> {};

}  // namespace

TEST_P(UltoMapIniTable, SubmapKeys) {
  loadIni(std::string("[submap 7]\n") + GetParam().lines);
  const UltoMapSubmap* s = ultoMap.submapsList.find(7);
  ASSERT_NE(s, nullptr);
  GetParam().check(*s);
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, UltoMapIniTable,
    testing::Values(
        IniCase{"plane_ez_90", "Submap_plane_ex = 0\nSubmap_plane_ey = 0\nSubmap_plane_ez = 90\n",
                [](const UltoMapSubmap& s) {
                  EXPECT_EQ(s.qw, 7071);
                  EXPECT_EQ(s.qx, 0);
                  EXPECT_EQ(s.qy, 0);
                  EXPECT_EQ(s.qz, 7071);
                }},
        IniCase{"no_plane_keys_identity", "Mirror = 1\n",
                [](const UltoMapSubmap& s) {
                  EXPECT_EQ(s.qw, 10000);
                  EXPECT_EQ(s.qz, 0);
                  EXPECT_TRUE(s.submap_mirrored);
                }},
        // An angle beyond a float's range turns the plane into no rotation, not a NaN.
        IniCase{"plane_angle_beyond_float_identity", "Submap_plane_ez = 555555555555555555555555555555555555555555555555555555555555\n",
                [](const UltoMapSubmap& s) {
                  EXPECT_EQ(s.qw, 10000);
                  EXPECT_EQ(s.qx, 0);
                  EXPECT_EQ(s.qy, 0);
                  EXPECT_EQ(s.qz, 0);
                }},
        IniCase{"thickness_2_5", "Service_area_thickness = 2.5\n",
                [](const UltoMapSubmap& s) { EXPECT_EQ(s.serviceZoneThicknessCm, 250); }},
        IniCase{"rotation_4550", "Submap_rotation = 4550\n",
                [](const UltoMapSubmap& s) { EXPECT_FLOAT_EQ(s.getAngleXY(), 45.5f); }},
        IniCase{"negative_rotation_reads_0", "Submap_rotation = 100\nSubmap_rotation = -4550\n",
                [](const UltoMapSubmap& s) { EXPECT_EQ(s.rotation_x100deg, 0); }},
        IniCase{"point_7_of_empty_outline", "Service_area_X7 = 1.2\n",
                [](const UltoMapSubmap& s) {
                  EXPECT_EQ(s.service_zone_num_points, 8);
                  EXPECT_EQ(s.service_zone[7].x_mm, 1200);
                }},
        IniCase{"point_above_254_ignored", "Service_area_X255 = 1.2\nService_area_Y300 = 1\n",
                [](const UltoMapSubmap& s) { EXPECT_EQ(s.service_zone_num_points, 0); }},
        IniCase{"height_before_member_no_effect", "Height_beacon9 = 1.5\nbeacon9 = 1\n",
                [](const UltoMapSubmap& s) {
                  ASSERT_EQ(s.beacons_num, 1);
                  EXPECT_EQ(s.beacons[0].height_mm, 0);
                }},
        IniCase{"fifth_member_and_repeat_refused", "beacon1 = 0\nbeacon2=0\nbeacon2=0\nbeacon3=0\nbeacon4=0\nbeacon5=0\n",
                [](const UltoMapSubmap& s) {
                  ASSERT_EQ(s.beacons_num, 4);
                  EXPECT_EQ(s.beacons[3].address, 4);
                }},
        IniCase{"member_above_254_ignored", "beacon255 = 1\n",
                [](const UltoMapSubmap& s) { EXPECT_EQ(s.beacons_num, 0); }},
        IniCase{"starting_beacon_index_limit", "Starting_beacon_3 = 9\nStarting_beacon_4 = 8\n",
                [](const UltoMapSubmap& s) {
                  // Index 4 would write past the array (the sanitizer run sees it).
                  EXPECT_EQ(s.starting_beacons[3], 9);
                  EXPECT_EQ(s.starting_beacons[0], 0);
                  EXPECT_TRUE(s.beacons_on_top);
                }},
        IniCase{"integer_cut_to_width", "Helper_beacon = 300\nMaximum_distance = 158\n",
                [](const UltoMapSubmap& s) {
                  EXPECT_EQ(s.helperBeaconAddress, 300 % 256);
                  EXPECT_EQ(s.maxDistance_m, 158);
                }},
        IniCase{"blanks_text_before_equals_and_no_equals", "  \tDefault_nimbets_height_2D [m] =  -1.25 \t\nMirror 1\n",
                [](const UltoMapSubmap& s) {
                  EXPECT_EQ(s.defaultNimbetsHeight_mm, -1250);
                  EXPECT_FALSE(s.submap_mirrored);
                }},
        IniCase{"unknown_section_keeps_the_current_one", "[zone 3]\nMeasure_temperature = 1\n",
                [](const UltoMapSubmap& s) { EXPECT_TRUE(s.measure_temperature); }}),
    [](const testing::TestParamInfo<IniCase>& i) { return std::string(i.param.name); });

TEST_F(UltoMapTest, ASubmapBeforeItsMapStillTakesTheMapChannel) {
  loadIni("[submap 7]\nMap_ID = 2\n[map 2]\nRadio_channr = 3\n");
  EXPECT_EQ(ultoMap.submapsList.find(7)->radio_channr, 3);
}

TEST_F(UltoMapTest, AnOutOfRangeSectionTakesNoKeyLines) {
  loadIni("[submap 7]\nMirror = 0\n[submap 255]\nMirror = 1\n[beacon 300]\nPosition_X = 1\n");
  EXPECT_EQ(ultoMap.submapsList.count(), 1);
  EXPECT_FALSE(ultoMap.submapsList.find(7)->submap_mirrored);
  EXPECT_EQ(ultoMap.beaconsList.count(), 0);
}

TEST_F(UltoMapTest, AMissingIniPrintsItsLineAndKeepsTheStore) {
  loadIni(kSampleIni);
  const Bytes before = storeBuffer();
  std::remove(iniPath().c_str());
  const std::string out = console([] { ultomap_init(); });
  EXPECT_EQ(out, "Can''t open ultomap file \r");
  EXPECT_EQ(storeBuffer(), before);
  EXPECT_EQ(ultoMap.beaconsList.count(), 1);
}

TEST_F(UltoMapTest, ReadingPrintsThePathAndReplacesTheLists) {
  loadIni(kSampleIni);
  writeIni("[beacon 9]\nPosition_X = 2\n");
  const std::string out = console([] { ultomap_init(); });
  EXPECT_EQ(out, "Reading ultomap file: /home/pi/orbinode/ulto_map.ini \r\n");
  EXPECT_EQ(ultoMap.beaconsList.count(), 1);
  EXPECT_EQ(ultoMap.beaconsList.get(0)->x_mm, 2000);
  EXPECT_EQ(ultoMap.submapsList.count(), 0);
}

TEST_F(UltoMapTest, SubmapIdsAreKeysAcrossMaps) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    text += "[map " + std::to_string(i) + "]\n";
    for (int id = 0; id < 255; ++id) text += "[submap " + std::to_string(id) + "]\nMap_ID = " + std::to_string(i) + "\n";
  }
  loadIni(text);
  // Submap ids are keys across maps: 255 records, the last map wins each.
  EXPECT_EQ(ultoMap.submapsList.count(), 255);
  EXPECT_EQ(ultoMap.submapsList.find(9)->map_id, 3);
}

TEST_F(UltoMapTest, SubmapsStaySortedByIdAndBeaconsByAddress) {
  loadIni("[submap 9]\n[submap 2]\n[submap 5]\n[beacon 8]\n[beacon 3]\n[beacon 8]\nPosition_X = 1\n");
  ASSERT_EQ(ultoMap.submapsList.count(), 3);
  EXPECT_EQ(ultoMap.submapsList.get(0)->id, 2);
  EXPECT_EQ(ultoMap.submapsList.get(2)->id, 9);
  ASSERT_EQ(ultoMap.beaconsList.count(), 2);
  EXPECT_EQ(ultoMap.beaconsList.get(1)->address, 8);
  EXPECT_EQ(ultoMap.beaconsList.get(1)->x_mm, 1000);
}
