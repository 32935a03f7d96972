// Beacon pairs with the real orbinode and its simulated radio world: two mobiles of the
// map whose routed parameters (register 0x5002) name each other as partners, with a map
// origin other than the modem's, are read when the map load's wake brings them back,
// form the pair, and get their parameters written back with the pair fields (bytes 10
// to 12) the modem now holds and the modem's origin. A host write then pairs one of
// them with another mobile: the new pair's members and the beacon that left are each
// told the fields of their new state, and the host reads the same from the modem.
#include <gtest/gtest.h>

#include <sstream>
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
constexpr size_t kWriteHeadBytes = 5;  // code, reserved bytes, size

class OrbinodeBeaconPairs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(modem.start(dir.path(), kWorld, "map_frozen_square_pair.bin"));
    ASSERT_TRUE(modem.startModem());
  }
  void TearDown() override { EXPECT_EQ(modem.stopModem(), 0) << modem.node.console(); }

  // The data of each routed-parameters write the device heard, in hex, in order.
  std::vector<std::string> routedWrites(uint8_t address) {
    std::vector<std::string> out;
    for (const std::string& l : modem.sim.reportLines("dev " + std::to_string(address) + " heard")) {
      std::istringstream in(l);
      std::string time, function, code;
      in >> time >> function >> code;
      if (function != "16" || std::stoul(code, nullptr, 16) != kRoutedCode) continue;
      std::vector<std::string> bytes;
      for (std::string b; in >> b;) bytes.push_back(b);
      if (bytes.size() < kWriteHeadBytes) continue;
      const size_t size = std::stoul(bytes[kWriteHeadBytes - 1], nullptr, 16);
      std::string data;
      for (size_t i = kWriteHeadBytes; i < bytes.size() && i < kWriteHeadBytes + size; i++) data += bytes[i];
      out.push_back(data);
    }
    return out;
  }
  // Bytes from..from+n-1 of a written block, in hex.
  static std::string bytesOf(const std::string& block, size_t from, size_t n) {
    return block.size() >= 2 * (from + n) ? block.substr(2 * from, 2 * n) : "";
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
    const std::string block = routedWrites(a).front();
    ASSERT_EQ(block.size(), 56u) << block;
    // The modem's own origin (the factory's 0, 0) replaces the device's.
    EXPECT_EQ(bytesOf(block, 16, 8), "0000000000000000") << int(a) << ": " << block;
  }
  EXPECT_EQ(bytesOf(routedWrites(kLeft).front(), 10, 3), "111628");
  EXPECT_EQ(bytesOf(routedWrites(kRight).front(), 10, 3), "191528");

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
  EXPECT_EQ(bytesOf(routedWrites(kLeft).back(), 10, 3), "011432");
  EXPECT_EQ(bytesOf(routedWrites(qxtest::kSquareMobile).back(), 10, 3), "091532");
  EXPECT_EQ(bytesOf(routedWrites(kRight).back(), 10, 3), "00010a");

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
