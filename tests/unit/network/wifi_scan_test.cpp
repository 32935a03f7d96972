/*
 * Checks the choice of the strongest wireless network and the scan step that puts it into a binary
 * record. The fixture's hook answers a scan with the test's nets and result, so a test sets those
 * two, calls scanOnce() and reads the outcome through record(), the console text and the global
 * countdown check_fiwi_nets_n. The last test removes the hook and reads the sandbox's scan file
 * instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/orbinode_main.h"
#include "main/wifi_scan.h"
#include "sandbox_fixture.h"

namespace {

TEST(WifiChoice, Strongest) {
  struct Case {
    std::vector<WirelessNet> nets;
    bool found;
    const char* name;
  };
  // A network must be stronger than -127 to be chosen, and stronger than the best so far to
  // replace it, so the first of two equal ones stays.
  const Case cases[] = {
      {{}, false, ""},
      {{{"a", -70}, {"b", -40}, {"c", -60}}, true, "b"},
      {{{"first", -60}, {"second", -60}}, true, "first"},
      {{{"floor", -127}, {"below", -128}}, false, ""},
      {{{"floor", -127}, {"weak", -126}}, true, "weak"},
  };
  for (const Case& c : cases) {
    WirelessNet best;
    EXPECT_EQ(wifi_choose_best(c.nets, best), c.found);
    if (c.found) {
      EXPECT_EQ(best.name, c.name);
    }
  }
}

class WifiScan : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    wifi_scan_reset();
    // The hook reads both members at the time of the scan, so a test may change them between two
    // calls.
    platform_set_wireless_scan_hook([this](const std::string&, std::vector<WirelessNet>& out) {
      out = nets;
      return result;
    });
  }
  void TearDown() override {
    // The countdown is a global that outlives the fixture, so a value left by one test would
    // change later ones in the same program.
    check_fiwi_nets_n = 10;  // as at process start, for the main-loop tests
    SandboxTest::TearDown();
  }
  std::string scanOnce() {
    testing::internal::CaptureStdout();
    check_wifi_nets_100ms();
    return testing::internal::GetCapturedStdout();
  }
  std::vector<uint8_t> record() {
    // Four extra bytes behind the record catch a write past its end.
    std::vector<uint8_t> buf(WIFI_SCAN_RECORD_SIZE + 4, 0xEE);
    EXPECT_EQ(fillWifiScanRecord(buf.data()), WIFI_SCAN_RECORD_SIZE);
    for (size_t i = WIFI_SCAN_RECORD_SIZE; i < buf.size(); i++) EXPECT_EQ(buf[i], 0xEE);  // stays inside
    buf.resize(WIFI_SCAN_RECORD_SIZE);
    return buf;
  }
  std::vector<WirelessNet> nets;
  WirelessScanResult result = WirelessScanResult::ok;
};

TEST_F(WifiScan, FoundNetworkStopsTheScansAndFadesAfterFive) {
  // A start value other than zero shows that it was the found network that set the countdown to 0.
  check_fiwi_nets_n = 7;
  nets = {{"lab", -45}, {"far", -80}};
  EXPECT_EQ(scanOnce(), "WIFI best: --------  lab   -45\n");
  EXPECT_EQ(check_fiwi_nets_n, 0);
  std::vector<uint8_t> r = record();
  EXPECT_EQ(r[0], 0xD3);
  EXPECT_EQ(r[1], 0xFF);
  EXPECT_EQ(r[2], 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&r[3])), "lab");
  // Empty scans now age the result. The step is called directly and keeps scanning with the
  // countdown at 0, so stopping the scans is up to its caller.
  nets.clear();
  const uint8_t flags[] = {1, 1, 1, 1, 0, 0};  // count 5 -> 4 ... -> 0
  for (uint8_t f : flags) {
    EXPECT_EQ(scanOnce(), "");
    r = record();
    EXPECT_EQ(r[2], f);
    EXPECT_EQ(r[0], 0xD3);  // the earlier best level stays
    // The name stays for four empty scans and is cleared together with the flag on the fifth,
    // while the level bytes keep -45.
    EXPECT_EQ(r[3], f ? 'l' : 0);
    for (size_t i = 6; i < r.size(); i++) EXPECT_EQ(r[i], 0);
  }
}

TEST_F(WifiScan, LongNameFillsTheRecordField) {
  nets = {{std::string(40, 'n'), -30}};
  scanOnce();
  std::vector<uint8_t> r = record();
  // The field holds 32 characters, so this name leaves no room for a terminating zero.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&r[3]), 32), std::string(32, 'n'));
}

TEST_F(WifiScan, FailuresLeaveTheStateAndTheCountdown) {
  check_fiwi_nets_n = 4;
  result = WirelessScanResult::noRangeInfo;
  EXPECT_EQ(scanOnce(), "Error during iw_get_range_info. Aborting.\n");
  result = WirelessScanResult::scanFailed;
  // A network is offered together with the failure to show that the list is ignored unless the
  // result is ok.
  nets = {{"lab", -45}};
  EXPECT_EQ(scanOnce(), "Error during iw_scan. Aborting.\n");
  EXPECT_EQ(check_fiwi_nets_n, 4);
  EXPECT_EQ(record(), std::vector<uint8_t>(WIFI_SCAN_RECORD_SIZE, 0));
}

TEST_F(WifiScan, SandboxListsTheNetworksOfItsFile) {
  platform_set_wireless_scan_hook(nullptr);
  std::vector<WirelessNet> seen;
  EXPECT_EQ(platform_wireless_scan("wlan0", seen), WirelessScanResult::noRangeInfo);
  // A line is the level, a space and the name, which runs to the end of the line and may contain
  // spaces.
  std::ofstream(platform_root() + "/wireless_scan") << "-60 office net\n-50 lab\n";
  EXPECT_EQ(platform_wireless_scan("wlan0", seen), WirelessScanResult::ok);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].name, "office net");
  EXPECT_EQ(seen[0].level, -60);
  // Opening the file again empties it first, so FAIL is its whole content.
  std::ofstream(platform_root() + "/wireless_scan") << "FAIL\n";
  EXPECT_EQ(platform_wireless_scan("wlan0", seen), WirelessScanResult::scanFailed);
}

}  // namespace
