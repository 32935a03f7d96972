// The network module against the simulated wpa_supplicant, served on a thread at the
// daemon's socket path under the sandbox root.
#pragma once

#include <memory>
#include <string>

#include "main/network.h"
#include "main/wifi_scan.h"
#include "sandbox_fixture.h"
#include "sim/wpa/sim_wpa_server.h"
#include "support/orbinode_process.h"

class NetworkTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    network_reset();
    wifi_scan_reset();
    server = std::make_unique<qxsim::SimWpaServer>();
    ASSERT_TRUE(server->start(sys("/var/run/wpa_supplicant/wlan0"), ""));
    server->runInBackground();
  }
  void TearDown() override {
    server.reset();
    SandboxTest::TearDown();
  }
  std::string control(const std::string& line) { return server->peer().control(line, nullptr); }
  size_t requestCount(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& r : server->peer().requests()) n += r.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  void options(const std::string& text) { writeSys("/boot/network_options", text); }
  // Brings the module to a handed-over network (the dhcpcd check left out).
  void ready(const std::string& extra = "") {
    options("wifi_network=lab\nwifi_password=secret99\nwifi_connect=1\n" + extra);
    testing::internal::CaptureStdout();
    network_init_main();
    initConsole = testing::internal::GetCapturedStdout();
  }
  // Runs n watch steps and returns how many reported the network just up.
  int watch(int n) {
    int up = 0;
    testing::internal::CaptureStdout();
    for (int i = 0; i < n; i++) up += network_updated_1sec();
    watchConsole = testing::internal::GetCapturedStdout();
    return up;
  }

  std::unique_ptr<qxsim::SimWpaServer> server;
  std::string initConsole;
  std::string watchConsole;  // printed by the last watch()
};
