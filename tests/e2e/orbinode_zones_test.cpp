// The orbinode binary loading "zones.bin" at start-up, against the simulated
// motherboard program.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "support/orbinode_process.h"
#include "support/temp_dir.h"
#include "support/zones_golden.h"

namespace {

const char* const kLoadError = "Load zones error\r";

class OrbinodeZones : public ::testing::Test {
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

  void writeZonesFile(const std::vector<uint8_t>& bytes) {
    std::ofstream f(dir.file("zones.bin"), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
};

TEST_F(OrbinodeZones, WithoutAZonesFileStartUpReportsTheLoadErrorAfterTheSettings) {
  const std::string c = runOnce();
  const size_t settings = c.find("Reading settings and map \r");
  const size_t error = c.find(kLoadError);
  const size_t radio = c.find("Reading radio settings \r\n");
  ASSERT_NE(settings, std::string::npos) << c;
  ASSERT_NE(error, std::string::npos) << c;
  ASSERT_NE(radio, std::string::npos) << c;
  EXPECT_LT(settings, error);
  EXPECT_LT(error, radio);
  EXPECT_EQ(qxtest::countOf(c, kLoadError), 1u);
}

TEST_F(OrbinodeZones, TheReferenceZonesFileLoadsWithoutTheErrorAndIsLeftAsItWas) {
  writeZonesFile(qxtest::zonesGoldenFile());
  const std::string c = runOnce();
  EXPECT_NE(c.find("Starting execution \r"), std::string::npos) << c;
  EXPECT_EQ(c.find(kLoadError), std::string::npos) << c;
  const std::string after = qxtest::readFile(dir.file("zones.bin"));
  EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.end()), qxtest::zonesGoldenFile());
}

TEST_F(OrbinodeZones, ADamagedZonesFileIsReportedAndStartUpGoesOn) {
  std::vector<uint8_t> bad = qxtest::zonesGoldenFile();
  bad.resize(50);  // cut inside the zone's points
  writeZonesFile(bad);
  const std::string c = runOnce();
  EXPECT_NE(c.find(kLoadError), std::string::npos) << c;
  EXPECT_NE(c.find("Starting execution \r"), std::string::npos) << c;
}

}  // namespace
