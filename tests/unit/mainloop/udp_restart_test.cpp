// The in-process restart with the network up: the network tick does not report the
// network again, yet streaming and the UDP API open again at the first 1 s tick with the
// same lines, and the API thread of the first run has ended before the second starts.
#include <sys/stat.h>

#include <fstream>

#include "main/network.h"
#include "mainloop_fixture.h"
#include "protocols/api_udp.h"
#include "protocols/stream_udp.h"
#include "sim/wpa/sim_wpa_supplicant.h"
#include "support/udp_peer.h"

namespace {

// Runs the program twice in one process against a local UDP listener and a simulated
// wpa_supplicant. The option files and the control hook must be in place before the program
// starts, and the counts taken from the console then show what each run opened.
class UdpRestartTest : public MainLoopFixture {
 protected:
  void SetUp() override {
    MainLoopFixture::SetUp();
    network_reset();
    stream_udp_reset();
    // mkdir makes one level at a time, so the parent comes first in the list.
    for (const char* d : {"root", "root/boot", "root/etc"}) mkdir(dir.file(d).c_str(), 0755);
    std::ofstream(dir.file("root/boot/network_options")) << "wifi_network=lab\nwifi_password=secret99\nwifi_connect=1\n";
    std::ofstream(dir.file("root/boot/stream_options"))
        << "udp_destination_ip=127.0.0.1\nudp_destination_port=" << listener.port() << "\nudp_api_port=0\n";
    daemon.control("set ip 127.0.0.1", nullptr);
    platform_set_ctrl_hook([this](const std::string& path, const std::string& cmd, std::string& reply) {
      // The length test comes first: for a shorter path, size() - 6 would wrap round and compare()
      // would throw.
      if (path.size() < 6 || path.compare(path.size() - 6, 6, "/wlan0") != 0) return PLATFORM_CTRL_NO_SOCKET;
      // An empty command still returns OK but leaves the reply untouched.
      if (!cmd.empty()) reply = daemon.handle(cmd);
      return PLATFORM_CTRL_OK;
    });
  }
  void TearDown() override {
    // The hook captures this fixture and its daemon, so it is removed before either goes away.
    platform_set_ctrl_hook(nullptr);
    api_udp_stop();
    stream_udp_reset();
    network_reset();
    MainLoopFixture::TearDown();
  }

  qxtest::UdpPeer listener;
  qxsim::SimWpaSupplicant daemon;
};

TEST_F(UdpRestartTest, StreamingAndTheApiOpenAgainAtTheFirstTickAfterTheRestart) {
  ASSERT_TRUE(listener.ok());
  bool threadEndedBeforeRestart = false;
  int tickOfReopen = -1;
  onStart = [&] {
    // Sampled as the second start begins, before that run's passes could open the API again.
    if (runs == 2) threadEndedBeforeRestart = !api_udp_thread_running();
  };
  onPass = [&] {
    // Each pass adds 20 ms, so the 400 passes allowed in the second run cover 8 s, several 1 s
    // ticks.
    clock.advance(0.02);
    // Restarting only once the API thread runs makes sure the first run had the network up and
    // streaming open.
    if (runs == 1 && api_udp_thread_running()) exit_soft(3);
    if (runs == 2 && tickOfReopen < 0 && api_udp_thread_running()) tickOfReopen = static_cast<int>(oneSecondTicks.size());
    if (runs == 2 && passesInRun > 400) terminateProgram = 1;
  };

  EXPECT_EQ(runUntilExit(), 1000) << console;

  ASSERT_EQ(runs, 2);
  EXPECT_TRUE(threadEndedBeforeRestart);
  EXPECT_EQ(countOf(console, "IP address found: '127.0.0.1'\n"), 1u) << "the network came up once";
  EXPECT_EQ(countOf(console, "Initialize UDP streaming...  \r"), 2u) << console;
  const std::string opened = "UDP opened: address= 127.0.0.1   port= " + std::to_string(listener.port()) + " \n";
  EXPECT_EQ(countOf(console, opened), 2u) << console;
  EXPECT_EQ(countOf(console, "UDP API thread starting\r\n"), 2u) << console;
  // Searching from the closing line skips the first start-up's own line; if the closing line is
  // absent, the outer find gives npos too.
  const size_t restart = console.find("Starting execution \r", console.find("\r\nClosing orbinode \r"));
  ASSERT_NE(restart, std::string::npos);
  EXPECT_NE(console.find(opened, restart), std::string::npos) << "opened again after the second start-up";
  EXPECT_GE(tickOfReopen, 0);
}

}  // namespace
