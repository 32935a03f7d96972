// The network module against the simulated wpa_supplicant, reached through the
// platform's control-socket hook at the daemon's path under the sandbox root.
#pragma once

#include <string>

#include "main/network.h"
#include "main/wifi_scan.h"
#include "sandbox_fixture.h"
#include "sim/wpa/sim_wpa_supplicant.h"

class NetworkTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    network_reset();
    wifi_scan_reset();
    const std::string socketPath = sys("/var/run/wpa_supplicant/wlan0");
    platform_set_ctrl_hook([this, socketPath](const std::string& path, const std::string& cmd, std::string& reply) {
      if (!daemonUp || path != socketPath) return PLATFORM_CTRL_NO_SOCKET;
      if (!cmd.empty()) reply = daemon.handle(cmd);
      return PLATFORM_CTRL_OK;
    });
  }
  std::string control(const std::string& line) { return daemon.control(line, nullptr); }
  size_t requestCount(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& r : daemon.requests()) n += r.rfind(prefix, 0) == 0 ? 1 : 0;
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

  qxsim::SimWpaSupplicant daemon;
  bool daemonUp = true;
  std::string initConsole;
  std::string watchConsole;  // printed by the last watch()
};
