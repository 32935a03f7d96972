// The real wpa_supplicant daemon, run in a network namespace this test creates and
// deletes: a veth pair made inside it, one end named wlan0 with an address from
// 192.0.2.0/24, the daemon on that end with the wired driver. orbinode (outside) and
// the network module in-process reach its control socket by path under the sandbox
// root. The machine's own network is never touched; without namespaces, root or the
// daemon the test skips and says why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "main/net/wpa_helpers.h"
#include "main/network.h"
#include "platform/seams/qx_platform.h"
#include "support/fake_clock.h"
#include "support/orbinode_process.h"
#include "support/temp_dir.h"

namespace {

std::string firstExisting(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

class WpaDaemonNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    ipBin = firstExisting({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"});
    daemonBin = firstExisting({"/usr/sbin/wpa_supplicant", "/sbin/wpa_supplicant"});
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create a network namespace";
    if (ipBin.empty()) GTEST_SKIP() << "no ip command (iproute2)";
    if (daemonBin.empty()) GTEST_SKIP() << "no wpa_supplicant (package wpasupplicant)";
    ns = "qxwpa" + std::to_string(getpid());
    if (ip({"netns", "add", ns}) != 0) GTEST_SKIP() << "network namespaces are not available here";
    created = true;
    ASSERT_EQ(ip({"-n", ns, "link", "add", "wlan0", "type", "veth", "peer", "name", "qxpeer0"}), 0);
    ASSERT_EQ(ip({"-n", ns, "addr", "add", "192.0.2.2/24", "dev", "wlan0"}), 0);
    ASSERT_EQ(ip({"-n", ns, "link", "set", "qxpeer0", "up"}), 0);
    ASSERT_EQ(ip({"-n", ns, "link", "set", "wlan0", "up"}), 0);
    root = dir.path() + "/root";
    for (const char* d : {"/root", "/root/boot", "/root/var", "/root/var/run", "/root/var/run/wpa_supplicant"}) {
      mkdir((dir.path() + d).c_str(), 0755);
    }
    std::ofstream(dir.file("wpa.conf")) << "ctrl_interface=DIR=" << root << "/var/run/wpa_supplicant\nap_scan=0\n";
    std::ofstream(root + "/boot/network_options") << "wifi_network=lab\nwifi_password=secret99\nwifi_connect=1\n";
    std::ofstream(root + "/boot/stream_options") << "udp_destination_ip=127.0.0.1\n";
    ASSERT_TRUE(daemon.start({ipBin, "netns", "exec", ns, daemonBin, "-D", "wired", "-i", "wlan0", "-c",
                              dir.file("wpa.conf")},
                             dir.path(), dir.file("wpa_supplicant.log"), {}));
    ASSERT_TRUE(qxtest::waitUntil([&] { return access((root + "/var/run/wpa_supplicant/wlan0").c_str(), F_OK) == 0; },
                                  10000))
        << qxtest::readFile(dir.file("wpa_supplicant.log"));
  }
  void TearDown() override {
    if (daemon.running()) {
      daemon.signal(SIGTERM);  // the daemon itself, by its pid ("ip netns exec" execs it)
      daemon.waitExit(5000);
    }
    platform_reset();
    if (created) ip({"netns", "del", ns});  // takes the veth pair with it
  }
  int ip(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ipBin};
    argv.insert(argv.end(), args.begin(), args.end());
    qxtest::ChildProcess p;
    if (!p.start(argv, dir.path(), dir.file("ip.log"), {})) return -1;
    return p.waitExit(10000);
  }
  std::string daemonReply(const char* cmd) {
    char reply[4096] = {};
    testing::internal::CaptureStdout();
    const int r = wpa_command_resp("wlan0", cmd, reply, sizeof reply);
    testing::internal::GetCapturedStdout();
    return r == 0 ? reply : "";
  }

  TempDir dir;
  std::string ipBin, daemonBin, ns, root;
  bool created = false;
  qxtest::ChildProcess daemon;
};

TEST_F(WpaDaemonNetns, EntryAddressLinkLocalAndFlush) {
  qxtest::MbsimProcess sim;
  ASSERT_TRUE(sim.start(dir.path()));
  ASSERT_TRUE(sim.ok("set radio 01010200000200960000000000000000000000000000"));
  qxtest::OrbinodeProcess node;
  ASSERT_TRUE(node.start(dir.path(), &sim));
  EXPECT_TRUE(node.waitFor("IP address found: '192.0.2.2'\n", 10000)) << node.console();
  EXPECT_TRUE(node.waitFor("Initialize UDP streaming...  \r", 10000)) << node.console();
  node.signal(SIGTERM);
  node.waitExit();
  EXPECT_EQ(node.console().find("secret99"), std::string::npos);

  platform_set_root(root);
  const std::string list = daemonReply("LIST_NETWORKS");
  EXPECT_NE(list.find("\tlab\t"), std::string::npos) << list;

  // In-process on a fake clock: the address is found in the first window, and after
  // it is flushed from the interface the next check finds the network lost.
  FakeClock clock;
  network_reset();
  testing::internal::CaptureStdout();
  network_init_main();
  int up = 0;
  for (int i = 0; i < 30 && up == 0; i++) up = network_updated_1sec();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(up, 1);
  EXPECT_TRUE(network_ok());
  EXPECT_EQ(wpa_parse_network_list(daemonReply("LIST_NETWORKS").c_str()).size(), 1u);  // ours replaced

  ASSERT_EQ(ip({"-n", ns, "addr", "flush", "dev", "wlan0"}), 0);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 60; i++) network_updated_1sec();
  const bool beforeCheck = network_ok();
  network_updated_1sec();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(beforeCheck);
  EXPECT_FALSE(network_ok());

  ASSERT_EQ(ip({"-n", ns, "addr", "add", "169.254.1.2/16", "dev", "wlan0"}), 0);
  char addr[64] = {};
  testing::internal::CaptureStdout();
  const int r = check_ip_addr("wlan0", 1, addr, sizeof addr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, -1);
  EXPECT_STREQ(addr, "169.254.1.2");
}

}  // namespace
