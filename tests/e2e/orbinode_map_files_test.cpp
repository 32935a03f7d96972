// The orbinode binary loading "map.bin" and "distances.bin" at start-up, against the
// simulated motherboard program.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "support/orbinode_process.h"
#include "support/temp_dir.h"

namespace {

class OrbinodeMapFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    ASSERT_TRUE(sim.ok("set radio 01010200000200960000000000000000000000000000"));
    ASSERT_TRUE(sim.ok("set voltage 3300"));
  }

  // Starts the program, waits for its main loop and stops it; returns its console.
  std::string runOnce() {
    EXPECT_TRUE(node.start(dir.path(), &sim));
    EXPECT_TRUE(node.waitStarted()) << node.console();
    node.signal(SIGTERM);
    node.waitExit();
    return node.console();
  }

  void copyGolden(const char* golden, const char* name) {
    const std::string bytes = qxtest::readFile(std::string(QX_TEST_DATA_DIR) + "/mapfiles/" + golden);
    ASSERT_FALSE(bytes.empty());
    std::ofstream(dir.file(name), std::ios::binary) << bytes;
  }

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
};

TEST_F(OrbinodeMapFiles, WithoutFilesStartUpReportsTheMissingDistancesAndNoMap) {
  const std::string c = runOnce();
  EXPECT_EQ(qxtest::countOf(c, "Load distances error\r"), 1u) << c;
  EXPECT_EQ(c.find("   Loading map: \r"), std::string::npos) << c;
  EXPECT_EQ(c.find("Load map error\r"), std::string::npos) << c;
  EXPECT_LT(c.find("Reading settings and map \r"), c.find("Load distances error\r"));
}

TEST_F(OrbinodeMapFiles, TheFrozenTriangleLoadsAndWakesItsVisibleDevices) {
  copyGolden("map_frozen_triangle.bin", "map.bin");
  copyGolden("distances_pair.bin", "distances.bin");
  const std::string c = runOnce();
  const size_t loading = c.find("   Loading map: \r");
  ASSERT_NE(loading, std::string::npos) << c;
  EXPECT_EQ(c.find("   Devices: 5\r\n", loading), loading + 17) << c;
  EXPECT_NE(c.find("   Submaps: 1\r\n", loading), std::string::npos) << c;
  EXPECT_EQ(qxtest::countOf(c, "WAKE DEVICE: "), 3u) << c;
  for (const char* line : {"WAKE DEVICE: 5\r\n", "WAKE DEVICE: 6\r\n", "WAKE DEVICE: 20\r\n"})
    EXPECT_NE(c.find(line), std::string::npos) << line;
  EXPECT_EQ(c.find("WAKE DEVICE: 7\r\n"), std::string::npos);
  EXPECT_EQ(c.find("Load distances error\r"), std::string::npos) << c;
  EXPECT_EQ(c.find("Load map error\r"), std::string::npos) << c;
}

TEST_F(OrbinodeMapFiles, ADamagedMapIsReportedAndStartUpGoesOn) {
  std::string bytes = qxtest::readFile(std::string(QX_TEST_DATA_DIR) + "/mapfiles/map_frozen_triangle.bin");
  bytes.resize(200);
  std::ofstream(dir.file("map.bin"), std::ios::binary) << bytes;
  const std::string c = runOnce();
  EXPECT_EQ(qxtest::countOf(c, "Load map error\r"), 1u) << c;
  EXPECT_EQ(c.find("WAKE DEVICE: "), std::string::npos) << c;
  // The damaged file is left for the user as it was.
  EXPECT_EQ(qxtest::readFile(dir.file("map.bin")), bytes);
}

}  // namespace
