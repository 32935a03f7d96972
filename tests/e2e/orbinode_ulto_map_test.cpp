// The orbinode binary starting with an ulto map store and a "map.bin" of ulto map id 2:
// the radio goes to that map's channel and its settings are read again.
#include <string>
#include <vector>

#include "support/orbinode_start_up.h"
#include "support/ulto_map_sample.h"

namespace {

class OrbinodeUltoMap : public qxtest::OrbinodeStartUp {
 protected:
  void writeStore() {
    ASSERT_EQ(qxtest::saveSampleUltoStore(dir.file("root")).size(), 218u);
  }

  void writeMapOfUltoMap(uint8_t id) {
    const std::vector<uint8_t> map = qxtest::mapNamingUltoMap(id);
    ASSERT_FALSE(map.empty());
    writeFile("map.bin", map);
  }
};

TEST_F(OrbinodeUltoMap, StartUpSwitchesTheRadioToTheMapChannel) {
  writeStore();
  writeMapOfUltoMap(2);
  const std::string c = runOnce();
  qxtest::expectSampleMapChannelSetUp(sim, c);
}

TEST_F(OrbinodeUltoMap, WithoutAMapIdTheRadioStaysAsItIs) {
  writeStore();
  writeMapOfUltoMap(255);
  const std::string c = runOnce();
  EXPECT_EQ(c.find("Setup map"), std::string::npos) << c;
  EXPECT_TRUE(sim.captures(31).empty());
}

}  // namespace
