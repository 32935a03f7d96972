// The simulated wpa_supplicant program for end-to-end tests: its daemon socket where
// orbinode looks for it under the sandbox root "<folder>/root", its control socket
// "<folder>/wpa.ctl". Host only: it forks.
#pragma once

#include <string>
#include <vector>

#include "sim/mboard/sim_control_client.h"
#include "support/orbinode_process.h"

namespace qxtest {

class WpasimProcess {
 public:
  bool start(const std::string& folder) {
    std::string bin;
#ifdef QX_BUILD_DIR
    bin = std::string(QX_BUILD_DIR) + "/qx_wpasim";
#endif
    const std::string ctl = folder + "/wpa.ctl";
    const std::string daemon = folder + "/root/var/run/wpa_supplicant/wlan0";
    if (!proc_.start({bin, daemon, ctl}, folder, folder + "/wpasim.log", {})) return false;
    return control_.connect(ctl, 5000);
  }
  ~WpasimProcess() {
    if (proc_.running()) {
      control_.command("quit");
      proc_.waitExit(2000);
    }
  }
  std::string command(const std::string& line) { return control_.command(line); }
  bool ok(const std::string& line) { return command(line) == "ok\n"; }
  // The requests the daemon received, one a line.
  std::vector<std::string> requests() { return answerLines(command("requests")); }

 private:
  ChildProcess proc_;
  qxsim::SimControlClient control_;
};

}  // namespace qxtest
