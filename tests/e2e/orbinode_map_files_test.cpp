// The orbinode binary loading "map.bin" and "distances.bin" at start-up, against the
// simulated motherboard program.
#include <string>
#include <vector>

#include "support/orbinode_start_up.h"

namespace {

std::string golden(const char* name) {
  return qxtest::readFile(std::string(QX_TEST_DATA_DIR) + "/mapfiles/" + name);
}

class OrbinodeMapFiles : public qxtest::OrbinodeStartUp {
 protected:
  void copyGolden(const char* name, const char* to) {
    const std::string bytes = golden(name);
    // A fatal assertion returns from this helper only, so the calling test still goes on to its
    // own run and checks.
    ASSERT_FALSE(bytes.empty());
    writeFile(to, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
};

TEST_F(OrbinodeMapFiles, WithoutFilesStartUpReportsTheMissingDistancesAndNoMap) {
  const std::string c = runOnce();
  EXPECT_EQ(qxtest::countOf(c, "Load distances error\r"), 1u) << c;
  // A missing map is passed over silently: neither the loading line nor an error appears, unlike
  // the missing distances.
  EXPECT_EQ(c.find("   Loading map: \r"), std::string::npos) << c;
  EXPECT_EQ(c.find("Load map error\r"), std::string::npos) << c;
  // If the settings line were absent, find would give npos, the largest size_t, and this would
  // fail too.
  EXPECT_LT(c.find("Reading settings and map \r"), c.find("Load distances error\r"));
}

TEST_F(OrbinodeMapFiles, TheFrozenTriangleLoadsAndWakesItsVisibleDevices) {
  copyGolden("map_frozen_triangle.bin", "map.bin");
  // Without this file the run would print the distances error that the check further down rules
  // out.
  copyGolden("distances_pair.bin", "distances.bin");
  const std::string c = runOnce();
  const size_t loading = c.find("   Loading map: \r");
  ASSERT_NE(loading, std::string::npos) << c;
  // The loading line is 17 characters long (3 spaces, 13 of text, the \r), so the device count
  // must follow it directly.
  EXPECT_EQ(c.find("   Devices: 5\r\n", loading), loading + 17) << c;
  EXPECT_NE(c.find("   Submaps: 1\r\n", loading), std::string::npos) << c;
  // Three in total, with the three different lines looked for below, means each is woken exactly
  // once and nothing else is.
  EXPECT_EQ(qxtest::countOf(c, "WAKE DEVICE: "), 3u) << c;
  for (const char* line : {"WAKE DEVICE: 5\r\n", "WAKE DEVICE: 6\r\n", "WAKE DEVICE: 20\r\n"})
    EXPECT_NE(c.find(line), std::string::npos) << line;
  EXPECT_EQ(c.find("WAKE DEVICE: 7\r\n"), std::string::npos);
  EXPECT_EQ(c.find("Load distances error\r"), std::string::npos) << c;
  EXPECT_EQ(c.find("Load map error\r"), std::string::npos) << c;
}

TEST_F(OrbinodeMapFiles, ADamagedMapIsReportedAndStartUpGoesOn) {
  std::string bytes = golden("map_frozen_triangle.bin");
  // Keeps the first 200 bytes; the cut copy also serves as the expected file content at the end.
  bytes.resize(200);
  writeFile("map.bin", std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const std::string c = runOnce();
  EXPECT_EQ(qxtest::countOf(c, "Load map error\r"), 1u) << c;
  EXPECT_EQ(c.find("WAKE DEVICE: "), std::string::npos) << c;
  // The damaged file is left for the user as it was.
  EXPECT_EQ(qxtest::readFile(dir.file("map.bin")), bytes);
}

}  // namespace
