// The orbinode binary starting with an ulto map store and a "map.bin" of ulto map id 2:
// the radio goes to that map's channel and its settings are read again.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "map/ulto_map.h"
#include "platform/seams/qx_platform.h"
#include "soft_functions/map_file_codec.h"
#include "support/orbinode_start_up.h"

namespace {

constexpr const char* kIni =
    "[map 2]\nRadio_channr = 3\n[submap 7]\nMap_ID = 2\nbeacon5 = 1\nHeight_beacon5 = 1.2\n"
    "Starting_beacon_0 = 5\nSubmap_rotation = 4550\nService_area_X0 = 1.2\nService_area_Y0 = -0.5\n"
    "[beacon 5]\nPosition_X = 1.5\nPosition_Y = -2\nPosition_Z = 0.25\nNimbet_Height = 0.8\nNimbet_mode = 1\n"
    "US_Frequency = 31000\nUS_Number_of_periods = 20\nUS_TDMA_Sequence_size = 2\nUS_TDMA_Sequence_pos = 3\n"
    "Manually_located = 1\n";

class OrbinodeUltoMap : public qxtest::OrbinodeStartUp {
 protected:
  void writeStore() {
    const std::string root = dir.file("root");
    for (const char* d : {"", "/home", "/home/pi", "/home/pi/orbinode"}) mkdir((root + d).c_str(), 0755);
    // The store saved by our own writer into the program's sandbox.
    UltoMap store;
    ultomap_parse_ini(kIni, std::strlen(kIni), store);
    platform_set_root(root);
    const bool saved = store.save_ultomap_file();
    platform_set_root("");
    ASSERT_TRUE(saved);
    ASSERT_EQ(qxtest::readFile(root + "/home/pi/orbinode/ulto_map.bin").size(), 218u);
  }

  void writeMapOfUltoMap(uint8_t id) {
    const std::string golden = qxtest::readFile(std::string(QX_TEST_DATA_DIR) + "/mapfiles/map_frozen_triangle.bin");
    MapFileDecoded d = mapFileDecode(reinterpret_cast<const uint8_t*>(golden.data()), golden.size());
    ASSERT_EQ(d.result, MapFileResult::ok);
    d.content.tail.ultoMapId = id;
    writeFile("map.bin", mapFileEncode(d.content));
  }
};

TEST_F(OrbinodeUltoMap, StartUpSwitchesTheRadioToTheMapChannel) {
  writeStore();
  writeMapOfUltoMap(2);
  const std::string c = runOnce();
  const size_t setup = c.find("Setup map 2 radio channel: 3 \r\n");
  ASSERT_NE(setup, std::string::npos) << c;
  EXPECT_LT(c.find("Reading ultomap..  \r"), setup);

  const std::vector<qxtest::SimCapture> caps = sim.captures();
  size_t command = caps.size();
  for (size_t i = 0; i < caps.size(); ++i)
    if (caps[i].cmd == 31 && command == caps.size()) command = i;
  ASSERT_LT(command, caps.size());
  // The captured payload: [data size 1][id 1][channel 3].
  const std::vector<std::string> lines = sim.reportLines("captures 31");
  ASSERT_EQ(lines.size(), 1u);
  const size_t cmd = lines[0].find(" 31 ");
  ASSERT_NE(cmd, std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].substr(cmd + 4), "01 01 03");
  bool readAfter = false;
  for (size_t i = command + 1; i < caps.size(); ++i) readAfter = readAfter || caps[i].cmd == 13;
  EXPECT_TRUE(readAfter) << "the radio settings are read again";
}

TEST_F(OrbinodeUltoMap, WithoutAMapIdTheRadioStaysAsItIs) {
  writeStore();
  writeMapOfUltoMap(255);
  const std::string c = runOnce();
  EXPECT_EQ(c.find("Setup map"), std::string::npos) << c;
  EXPECT_TRUE(sim.captures(31).empty());
}

}  // namespace
