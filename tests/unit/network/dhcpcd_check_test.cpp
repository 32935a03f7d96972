#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "main/files_ext_rw.h"
#include "main/network.h"
#include "network_fixture.h"
#include "soft_functions/durable_file.h"

namespace {

const char* const PROLOGUE =
    "hostname\n\nclientid\n\npersistent\n\noption rapid_commit\n\n"
    "option domain_name_servers, domain_name, domain_search, host_name\n"
    "option classless_static_routes\n\noption interface_mtu\n\n"
    "require dhcp_server_identifier\n\nslaac private\r\n\r\n";
const char* const STATIC_BLOCK =
    "interface wlan0\nstatic ip_address=192.0.2.7/24\nstatic routers=192.0.2.1\n"
    "static domain_name_servers=192.0.2.1\n\n";
const std::vector<std::string> RESTART = {
    "sudo systemctl stop dhcpcd.service", "sudo ip addr flush dev wlan0",
    "sudo systemctl start dhcpcd.service", "sudo /etc/init.d/networking restart"};

class DhcpcdCheck : public NetworkTest {
 protected:
  void TearDown() override {
    durable_file_set_ops({});
    NetworkTest::TearDown();
  }
  // Runs the start-up step; returns the exit status (-1: it returned).
  int start(const std::string& opts) {
    options(opts);
    testing::internal::CaptureStdout();
    int status = exitStatusOf([] { network_init(); });
    console = testing::internal::GetCapturedStdout();
    return status;
  }
  bool lock() const { return std::ifstream("dhcpd.lock").good(); }
  std::string console;
};

const char* const STATIC_OPTS = "wifi_static_ip_enable=1\nwifi_static_ip=192.0.2.7\nwifi_static_ip_router=192.0.2.1\n";

TEST_F(DhcpcdCheck, MarkedFileIsRewrittenAndTheProgramRestartsOnce) {
  writeSys("/etc/dhcpcd.conf", "hostname\n### Need to rewrite this file \r\n");
  EXPECT_EQ(start(STATIC_OPTS), NETWORK_DHCPCD_RESTART_STATUS);
  EXPECT_EQ(readSys("/etc/dhcpcd.conf"), std::string(PROLOGUE) + STATIC_BLOCK);
  EXPECT_EQ(commands, RESTART);
  EXPECT_TRUE(lock());
  EXPECT_NE(console.find("***Check /etc/dhcpcd.conf \r***Rewriting /etc/dhcpcd.conf\n"), std::string::npos);

  commands.clear();
  EXPECT_EQ(start(STATIC_OPTS), -1);  // the next start finds it consistent
  EXPECT_TRUE(commands.empty());
  EXPECT_FALSE(lock());
}

TEST_F(DhcpcdCheck, RewriteWhileTheLockExistsGoesOn) {
  writeSys("/etc/dhcpcd.conf", "#\n");
  std::ofstream("dhcpd.lock").flush();
  EXPECT_EQ(start(""), -1);
  EXPECT_EQ(readSys("/etc/dhcpcd.conf"), PROLOGUE);
  EXPECT_EQ(commands, RESTART);
  EXPECT_FALSE(lock());
}

TEST_F(DhcpcdCheck, WhenARewriteIsNeeded) {
  struct Case {
    const char* file;
    const char* opts;
    bool rewrite;
  };
  const Case cases[] = {
      {"hostname\n", "", false},
      {"hostname\n", STATIC_OPTS, true},
      {"static ip_address=10.1.1.1/24\n", STATIC_OPTS, false},  // addresses are not compared
      {"static ip_address=10.1.1.1/24\n", "", true},
      {"a # b\n", "", true},
      // a static address wanted without a dotted address: none is written
      {"hostname\n", "wifi_static_ip_enable=1\nwifi_static_ip=x.lan\nwifi_static_ip_router=192.0.2.1\n", false},
  };
  for (const Case& c : cases) {
    network_reset();
    commands.clear();
    std::remove("dhcpd.lock");
    writeSys("/etc/dhcpcd.conf", c.file);
    const int status = start(c.opts);
    EXPECT_EQ(status, c.rewrite ? NETWORK_DHCPCD_RESTART_STATUS : -1) << c.file << c.opts;
    EXPECT_EQ(commands.size(), c.rewrite ? 4u : 0u) << c.file << c.opts;
    if (!c.rewrite) {
      EXPECT_EQ(readSys("/etc/dhcpcd.conf"), c.file);
    }
  }
}

TEST_F(DhcpcdCheck, HostWrittenOptionsRestartThenRewriteThenRunClean) {
  files_ext_rw_reset();
  writeSys("/etc/dhcpcd.conf", std::string(PROLOGUE) + STATIC_BLOCK);
  EXPECT_EQ(start(STATIC_OPTS), -1);  // consistent: left alone
  EXPECT_TRUE(commands.empty());

  const std::string lines[] = {"wifi_static_ip_enable=1", "wifi_static_ip=192.0.2.8", "wifi_static_ip_router=192.0.2.1"};
  testing::internal::CaptureStdout();
  for (uint16_t i = 0; i < 3; i++) {
    std::vector<uint8_t> rec(8 + lines[i].size(), 0);
    rec[0] = 3;
    rec[2] = static_cast<uint8_t>(lines[i].size());
    std::memcpy(rec.data() + 8, lines[i].data(), lines[i].size());
    ASSERT_TRUE(files_rw_write_line(0, i, rec.data(), rec.size()));
  }
  testing::internal::GetCapturedStdout();
  clock.advance(3.5);
  EXPECT_EQ(exitStatusOf([] { files_ext_rw_passed_1sec(); }), 7);

  network_reset();
  testing::internal::CaptureStdout();
  EXPECT_EQ(exitStatusOf([] { network_init(); }), NETWORK_DHCPCD_RESTART_STATUS);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(readSys("/etc/dhcpcd.conf").find("static ip_address=192.0.2.8/24\n"), std::string::npos);
  EXPECT_TRUE(lock());
  commands.clear();
  network_reset();
  testing::internal::CaptureStdout();
  EXPECT_EQ(exitStatusOf([] { network_init(); }), -1);  // the options the host wrote, consistent now
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(commands.empty());
  EXPECT_FALSE(lock());
  files_ext_rw_reset();
}

TEST_F(DhcpcdCheck, MissingFile) {
  EXPECT_EQ(start(STATIC_OPTS), -1);
  EXPECT_NE(console.find("***Can't open\r"), std::string::npos);
  EXPECT_TRUE(commands.empty());
}

TEST_F(DhcpcdCheck, UnwritableFileRunsNoCommandsAndDoesNotRestart) {
  writeSys("/etc/dhcpcd.conf", "#\n");
  DurableFileOps ops;
  ops.write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  durable_file_set_ops(ops);
  EXPECT_EQ(start(""), -1);
  EXPECT_NE(console.find("***Can't write /etc/dhcpcd.conf \r\n"), std::string::npos);
  EXPECT_EQ(readSys("/etc/dhcpcd.conf"), "#\n");
  EXPECT_TRUE(commands.empty());
  EXPECT_FALSE(lock());
}

}  // namespace
