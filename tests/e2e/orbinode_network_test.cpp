// The orbinode binary joining the network through the simulated wpa_supplicant, its
// dhcpcd check, iwconfig status and WiFi scan, all in a sandbox root.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/orbinode_process.h"
#include "support/temp_dir.h"
#include "support/wpasim_process.h"

namespace {

// The tests below search for these values in what the node prints and in what it hands to
// wpa_supplicant, so a change here has to be matched in their expected strings.
const char* const kOptions = "wifi_network=lab\nwifi_password=secret99\nwifi_connect=1\nwifi_timeout=5\n";

// SetUp brings up both simulators and the sandbox but not the node, so a test can first write its
// files and arm a failure, then call start(). A fatal failure in SetUp keeps the test body from
// running.
class OrbinodeNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    ASSERT_TRUE(sim.ok("set radio 01010200000200960000000000000000000000000000"));
    ASSERT_TRUE(sim.ok("set voltage 3300"));
    ASSERT_TRUE(wpa.start(dir.path()));
    // Parents come before children because mkdir makes one level at a time, and std::ofstream
    // creates no directories, so write() depends on these.
    for (const char* d : {"/root", "/root/boot", "/root/etc"}) mkdir((dir.path() + d).c_str(), 0755);
    write("root/boot/stream_options", "udp_destination_ip=127.0.0.1\n");
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a later
  // start(). Binary mode keeps "\r\n" as written.
  void write(const std::string& rel, const std::string& text) { std::ofstream(dir.file(rel), std::ios::binary) << text; }
  std::string read(const std::string& rel) { return qxtest::readFile(dir.file(rel)); }
  bool exists(const std::string& rel) {
    struct stat sb;
    return stat(dir.file(rel).c_str(), &sb) == 0;
  }
  void start() { ASSERT_TRUE(node.start(dir.path(), &sim)); }
  // Waiting for the exit means the console and the request list no longer grow when a test checks
  // them.
  void stop() {
    node.signal(SIGTERM);
    node.waitExit();
  }
  size_t requestCount(const std::string& prefix) {
    size_t n = 0;
    // rfind with position 0 can match only at the start, so a request that merely contains the
    // prefix further on is not counted.
    for (const std::string& r : wpa.requests()) n += r.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  // Members are destroyed in reverse order, so the directory outlives the processes working in it.
  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::WpasimProcess wpa;
  qxtest::OrbinodeProcess node;
};

TEST_F(OrbinodeNetwork, AddressFoundStartsUdpAtTheFirstTick) {
  write("root/boot/network_options", kOptions);
  ASSERT_TRUE(wpa.ok("set ip 127.0.0.1"));
  start();
  ASSERT_TRUE(node.waitFor("Initialize UDP streaming...  \r", 8000)) << node.console();
  stop();
  const std::string c = node.console();
  EXPECT_NE(c.find("Network reconnect timeout: 10 \r\n"), std::string::npos);
  EXPECT_NE(c.find("IP address found: '127.0.0.1'\n"), std::string::npos);
  // A missing "Starting execution" gives npos, the largest size_t, so this fails for a missing
  // line as well as for a wrong order.
  EXPECT_LT(c.find("Starting execution \r"), c.find("Initialize UDP streaming...  \r"));
  // The password must reach the supplicant, as checked below, yet never show on the console.
  EXPECT_EQ(c.find("secret99"), std::string::npos);
  const std::string nets = wpa.command("networks");
  EXPECT_NE(nets.find("ssid=\"lab\""), std::string::npos) << nets;
  EXPECT_NE(nets.find("psk=\"secret99\""), std::string::npos) << nets;
}

TEST_F(OrbinodeNetwork, RefusedNetworkIsReported) {
  write("root/boot/network_options", kOptions);
  ASSERT_TRUE(wpa.ok("fail ADD_NETWORK"));
  start();
  ASSERT_TRUE(node.waitStarted()) << node.console();
  stop();
  EXPECT_NE(node.console().find("WPA connect failed \r"), std::string::npos);
  // With ADD_NETWORK refused there is no network to configure, so no SET_NETWORK may follow.
  EXPECT_EQ(requestCount("SET_NETWORK"), 0u);
}

TEST_F(OrbinodeNetwork, WithoutAPasswordLineNothingIsAdded) {
  write("root/boot/network_options", "wifi_network=lab\nwifi_connect=1\n");
  start();
  ASSERT_TRUE(node.waitStarted()) << node.console();
  // Absence cannot be waited for, so the node gets another 1.5 s in which a late request would
  // show.
  qxtest::sleepMs(1500);
  stop();
  EXPECT_EQ(requestCount("ADD_NETWORK"), 0u);
  EXPECT_EQ(wpa.requests().size(), 0u);
}

TEST_F(OrbinodeNetwork, WithoutAnOptionsFile) {
  start();
  ASSERT_TRUE(node.waitStarted()) << node.console();
  stop();
  EXPECT_NE(node.console().find("Network settings file not found \r"), std::string::npos);
  EXPECT_EQ(wpa.requests().size(), 0u);
}

TEST_F(OrbinodeNetwork, DhcpcdRewriteRestartsOnceAndTheNextStartIsClean) {
  write("root/boot/network_options", "wifi_static_ip_enable=1\nwifi_static_ip=192.0.2.7\nwifi_static_ip_router=192.0.2.1\n");
  // The second line marks the file for rewriting; the expected result below no longer has it.
  write("root/etc/dhcpcd.conf", "hostname\n### Need to rewrite this file \r\n");
  start();
  // The node ends by itself with status 11 after the rewrite, so stop() is not called for this
  // run.
  EXPECT_EQ(node.waitExit(8000), 11) << node.console();
  EXPECT_EQ(read("root/etc/dhcpcd.conf"),
            "hostname\n\nclientid\n\npersistent\n\noption rapid_commit\n\n"
            "option domain_name_servers, domain_name, domain_search, host_name\n"
            "option classless_static_routes\n\noption interface_mtu\n\n"
            "require dhcp_server_identifier\n\nslaac private\r\n\r\n"
            "interface wlan0\nstatic ip_address=192.0.2.7/24\nstatic routers=192.0.2.1\n"
            "static domain_name_servers=192.0.2.1\n\n");
  EXPECT_EQ(read("root/shell.log"),
            "sudo systemctl stop dhcpcd.service\nsudo ip addr flush dev wlan0\n"
            "sudo systemctl start dhcpcd.service\nsudo /etc/init.d/networking restart\n");
  EXPECT_TRUE(exists("dhcpd.lock"));
  EXPECT_EQ(node.console().find("Starting execution \r"), std::string::npos);

  // The second run uses the same sandbox, so it finds the rewritten file and the lock left by the
  // first.
  start();
  ASSERT_TRUE(node.waitStarted()) << node.console();
  stop();
  EXPECT_FALSE(exists("dhcpd.lock"));
  // The two matches are the stop and start of the first run.
  EXPECT_EQ(qxtest::countOf(read("root/shell.log"), "dhcpcd.service"), 2u);  // no second rewrite
}

TEST_F(OrbinodeNetwork, IwconfigStatusFromItsOutput) {
  write("root/boot/network_options", kOptions);
  // The expected console line takes "lab" from ESSID and -45 from the signal level.
  write("root/shell_output", "wlan0     IEEE 802.11  ESSID:\"lab\"\n          Link Quality=65/70  Signal level=-45 dBm\n");
  start();
  ASSERT_TRUE(node.waitFor("iwconfig res: 1 lab -45\r\n", 8000)) << node.console();
  stop();
}

TEST_F(OrbinodeNetwork, NoWirelessDeviceEndsTheTenScans) {
  start();
  ASSERT_TRUE(node.waitForCount("Error during iw_get_range_info. Aborting.", 10, 8000)) << node.console();
  // Time for an eleventh scan to appear, since the wait above is already met at ten.
  qxtest::sleepMs(600);
  stop();
  EXPECT_EQ(qxtest::countOf(node.console(), "Error during iw_get_range_info. Aborting."), 10u);
}

TEST_F(OrbinodeNetwork, ScanFindsTheStrongestNetworkOnce) {
  // Both "lab" and "later" are at -45, stronger than -70; the expected winner is the one listed
  // first.
  write("root/wireless_scan", "-70 far\n-45 lab\n-45 later\n");
  start();
  ASSERT_TRUE(node.waitFor("WIFI best: --------  lab   -45\n", 8000)) << node.console();
  qxtest::sleepMs(600);
  stop();
  EXPECT_EQ(qxtest::countOf(node.console(), "WIFI best:"), 1u);
}

}  // namespace
