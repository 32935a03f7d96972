// Beacon pairs with the real orbinode and its simulated radio world: two mobiles of the
// map whose routed parameters (register 0x5002) name each other as partners, with a map
// origin other than the modem's, are read when the map load's wake brings them back,
// form the pair, and get their parameters written back with the pair fields (bytes 10
// to 12) the modem now holds and the modem's origin. A host write then pairs one of
// them with another mobile: the new pair's members and the beacon that left are each
// told the fields of their new state, and the host reads the same from the modem.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/frozen_square_modem.h"
#include "support/qx_host_run.h"
#include "support/temp_dir.h"

namespace {

constexpr uint8_t kLeft = 21, kRight = 22;

// Routed parameters: height 0, pair fields at 10-12, heading shift 0, origin 1, 2.
std::string routedBlock(const std::string& pairFields) {
  return "0000" + std::string(16, '0') + pairFields + "000000" + "01000000" + "02000000" + "00000000";
}

const std::string kWorld = "dev add 21 type 23 version 6.3.0 cpu 151515151515151515151515\n"
                           "dev add 22 type 23 version 6.3.0 cpu 161616161616161616161616\n"
                           "measure place 21 1000 1000 0\n"
                           "measure place 22 1400 1000 0\n"
                           // 21: pair with 22, IMU fusion, 40 cm; 22: the right beacon of it.
                           "dev 21 page 20482 " + routedBlock("111628") + "\n" +
                           "dev 22 page 20482 " + routedBlock("191528") + "\n";

constexpr uint16_t kRoutedCode = 0x5002;

class OrbinodeBeaconPairs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(modem.start(dir.path(), kWorld, "map_frozen_square_pair.bin"));
    ASSERT_TRUE(modem.startModem());
  }
  void TearDown() override { EXPECT_EQ(modem.stopModem(), 0) << modem.node.console(); }

  std::vector<std::vector<uint8_t>> routedWrites(uint8_t address) { return modem.heardWrites(address, kRoutedCode); }
  // Bytes 10 to 12 of a written block.
  static std::vector<uint8_t> pairFields(const std::vector<uint8_t>& block) {
    if (block.size() < 13) return {};
    return {block.begin() + 10, block.begin() + 13};
  }
  std::vector<uint8_t> lastPairFields(uint8_t address) {
    const std::vector<std::vector<uint8_t>> w = routedWrites(address);
    return w.empty() ? std::vector<uint8_t>() : pairFields(w.back());
  }
  bool waitForWrites(uint8_t address, size_t n) {
    return qxtest::waitUntil([&] { return routedWrites(address).size() >= n; }, 20000);
  }

  TempDir dir;
  qxtest::FrozenSquareModem modem;
};

TEST_F(OrbinodeBeaconPairs, ReportedPartnersFormAPairAndTheirParametersAreWrittenBack) {
  ASSERT_TRUE(waitForWrites(kLeft, 1)) << modem.sim.command("dev 21 heard") << modem.node.console();
  ASSERT_TRUE(waitForWrites(kRight, 1)) << modem.sim.command("dev 22 heard");
  for (uint8_t a : {kLeft, kRight}) {
    const std::vector<uint8_t> block = routedWrites(a).front();
    ASSERT_EQ(block.size(), 28u) << int(a);
    // The modem's own origin (the factory's 0, 0) replaces the device's.
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 16, block.begin() + 24), std::vector<uint8_t>(8, 0)) << int(a);
  }
  EXPECT_EQ(pairFields(routedWrites(kLeft).front()), (std::vector<uint8_t>{0x11, kRight, 40}));
  EXPECT_EQ(pairFields(routedWrites(kRight).front()), (std::vector<uint8_t>{0x19, kLeft, 40}));

  // The host pairs 21 with the mobile 20, 50 cm apart, no flags: 21 and 20 are told
  // their new pair, 22 that it is in none (type 0, partner 1, 10 cm).
  const size_t left = routedWrites(kLeft).size(), right = routedWrites(kRight).size();
  const size_t mobile = routedWrites(qxtest::kSquareMobile).size();
  std::string out;
  ASSERT_EQ(qxtest::runHostProgram("qx_host", dir.path(), {"write", "21", "0x5002", "0", routedBlock("011432")},
                                   "host.txt", &out),
            0);
  EXPECT_NE(out.find("result 0"), std::string::npos) << out;
  ASSERT_TRUE(waitForWrites(kLeft, left + 1)) << modem.sim.command("dev 21 heard");
  ASSERT_TRUE(waitForWrites(kRight, right + 1)) << modem.sim.command("dev 22 heard");
  ASSERT_TRUE(waitForWrites(qxtest::kSquareMobile, mobile + 1));
  EXPECT_EQ(lastPairFields(kLeft), (std::vector<uint8_t>{0x01, qxtest::kSquareMobile, 50}));
  EXPECT_EQ(lastPairFields(qxtest::kSquareMobile), (std::vector<uint8_t>{0x09, kLeft, 50}));
  EXPECT_EQ(lastPairFields(kRight), (std::vector<uint8_t>{0x00, 0x01, 10}));

  // The host reads the same fields from the modem's records.
  for (const auto& c : {std::make_pair(qxtest::kSquareMobile, "09 15 32"), std::make_pair(kRight, "00 01 0a")}) {
    ASSERT_EQ(qxtest::runHostProgram("qx_host", dir.path(), {"read", std::to_string(c.first), "0x5002", "2"},
                                     "host.txt", &out),
              0);
    const size_t at = out.find("28 data bytes: ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at + 15 + 3 * 10, 8), c.second) << out;
  }
}

}  // namespace
