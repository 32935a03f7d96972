// The sample ulto map settings of the end-to-end tests: map 2 on radio channel 3, its
// submap 7 with beacon 5. The store our own writer makes from them, and a "map.bin"
// that names an ulto map id, for the program to start on.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "map/ulto_map.h"
#include "platform/seams/qx_platform.h"
#include "soft_functions/map_file_codec.h"
#include "support/orbinode_process.h"

namespace qxtest {

constexpr const char* kSampleUltoIni =
    "[map 2]\nRadio_channr = 3\n[submap 7]\nMap_ID = 2\nbeacon5 = 1\nHeight_beacon5 = 1.2\n"
    "Starting_beacon_0 = 5\nSubmap_rotation = 4550\nService_area_X0 = 1.2\nService_area_Y0 = -0.5\n"
    "[beacon 5]\nPosition_X = 1.5\nPosition_Y = -2\nPosition_Z = 0.25\nNimbet_Height = 0.8\nNimbet_mode = 1\n"
    "US_Frequency = 31000\nUS_Number_of_periods = 20\nUS_TDMA_Sequence_size = 2\nUS_TDMA_Sequence_pos = 3\n"
    "Manually_located = 1\n";

constexpr const char* kUltoStorePath = "/home/pi/orbinode/ulto_map.bin";

// Saves the store of the given settings under root (a sandbox root, made if missing)
// and returns its bytes; empty when the save failed.
inline std::string saveUltoStore(const std::string& root, const char* ini) {
  for (const char* d : {"", "/home", "/home/pi", "/home/pi/orbinode"}) mkdir((root + d).c_str(), 0755);
  UltoMap store;
  ultomap_parse_ini(ini, std::strlen(ini), store);
  platform_set_root(root);
  const bool saved = store.save_ultomap_file();
  platform_set_root("");
  return saved ? readFile(root + kUltoStorePath) : std::string();
}

inline std::string saveSampleUltoStore(const std::string& root) { return saveUltoStore(root, kSampleUltoIni); }

// The frozen-triangle "map.bin" of the test data with its tail naming ulto map id;
// empty when the golden file is missing or does not decode.
inline std::vector<uint8_t> mapNamingUltoMap(uint8_t id) {
  const std::string golden = readFile(std::string(QX_TEST_DATA_DIR) + "/mapfiles/map_frozen_triangle.bin");
  MapFileDecoded d = mapFileDecode(reinterpret_cast<const uint8_t*>(golden.data()), golden.size());
  if (golden.empty() || d.result != MapFileResult::ok) return {};
  d.content.tail.ultoMapId = id;
  return mapFileEncode(d.content);
}

// A start on map 2 of the sample store: the console's line, then the motherboard's
// command 31 with [data size 1][id 1][channel 3] and a radio-settings read after it.
inline void expectSampleMapChannelSetUp(MbsimProcess& sim, const std::string& console) {
  const size_t setup = console.find("Setup map 2 radio channel: 3 \r\n");
  ASSERT_NE(setup, std::string::npos) << console;
  EXPECT_LT(console.find("Reading ultomap..  \r"), setup);

  const std::vector<SimCapture> caps = sim.captures();
  size_t command = caps.size();
  for (size_t i = 0; i < caps.size(); ++i)
    if (caps[i].cmd == 31 && command == caps.size()) command = i;
  ASSERT_LT(command, caps.size());
  const std::vector<std::string> lines = sim.reportLines("captures 31");
  ASSERT_EQ(lines.size(), 1u);
  const size_t cmd = lines[0].find(" 31 ");
  ASSERT_NE(cmd, std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].substr(cmd + 4), "01 01 03");
  bool readAfter = false;
  for (size_t i = command + 1; i < caps.size(); ++i) readAfter = readAfter || caps[i].cmd == 13;
  EXPECT_TRUE(readAfter) << "the radio settings are read again";
}

}  // namespace qxtest
