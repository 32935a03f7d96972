// The orbinode binary loading "zones.bin" at start-up, against the simulated
// motherboard program.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "support/orbinode_start_up.h"
#include "support/zones_golden.h"

namespace {

// Each test puts zones.bin in place or leaves it out, calls runOnce and judges the load from the
// console text it returns; the file must be written before runOnce, as it is read during start-up.
const char* const kLoadError = "Load zones error\r";

class OrbinodeZones : public qxtest::OrbinodeStartUp {
 protected:
  void writeZonesFile(const std::vector<uint8_t>& bytes) { writeFile("zones.bin", bytes); }
};

TEST_F(OrbinodeZones, WithoutAZonesFileStartUpReportsTheLoadErrorAfterTheSettings) {
  const std::string c = runOnce();
  const size_t settings = c.find("Reading settings and map \r");
  const size_t error = c.find(kLoadError);
  const size_t radio = c.find("Reading radio settings \r\n");
  // A missing text gives npos, the largest size_t, so without these checks an absent radio line
  // would still pass the order test below.
  ASSERT_NE(settings, std::string::npos) << c;
  ASSERT_NE(error, std::string::npos) << c;
  ASSERT_NE(radio, std::string::npos) << c;
  EXPECT_LT(settings, error);
  EXPECT_LT(error, radio);
  // find stops at the first match, so only the count rules out a second report later on.
  EXPECT_EQ(qxtest::countOf(c, kLoadError), 1u);
}

TEST_F(OrbinodeZones, TheReferenceZonesFileLoadsWithoutTheErrorAndIsLeftAsItWas) {
  writeZonesFile(qxtest::zonesGoldenFile());
  const std::string c = runOnce();
  // A run that ended before loading zones would also lack the error text; this line shows start-up
  // got through.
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
