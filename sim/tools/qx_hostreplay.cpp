// Replay mode of the simulated host application: sends every request of a script
// (sim/host/host_replay.h) through a running simulated motherboard, prints each answer
// byte that differs from the script's expected answers and, when a second file is
// named, writes the script again with the answers that actually came.
//   qx_hostreplay <control socket> [--timeout <seconds>] <script> [<recorded script>]
// Ends with status 0 when every answer matched, 1 when any differed, 2 on bad use.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/host/host_replay.h"
#include "sim/host/sim_host.h"
#include "sim/mboard/sim_control_client.h"

namespace {

struct Args {
  std::string control, script, recorded;
  double timeout = 2.0;
};

bool parseArgs(int argc, char** argv, Args* a) {
  std::vector<std::string> w(argv + 1, argv + argc);
  if (w.size() >= 3 && w[1] == "--timeout") {
    a->timeout = std::atof(w[2].c_str());
    if (!(a->timeout > 0)) return false;
    w.erase(w.begin() + 1, w.begin() + 3);
  }
  if (w.size() < 2 || w.size() > 3) return false;
  a->control = w[0];
  a->script = w[1];
  if (w.size() == 3) a->recorded = w[2];
  return true;
}

bool readScript(const std::string& path, std::vector<qxsim::ReplayStep>* steps) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string why;
  if (!in) why = "cannot read";
  if (in && qxsim::parseReplayScript(text.str(), steps, &why)) return true;
  std::fprintf(stderr, "qx_hostreplay: %s: %s\n", path.c_str(), why.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  if (!parseArgs(argc, argv, &a)) {
    std::fprintf(stderr, "usage: %s <control socket> [--timeout s] <script> [<recorded script>]\n", argv[0]);
    return 2;
  }
  std::vector<qxsim::ReplayStep> steps;
  if (!readScript(a.script, &steps)) return 2;
  qxsim::SimControlClient client;
  if (!client.connect(a.control, 5000)) {
    std::fprintf(stderr, "qx_hostreplay: no simulator on %s\n", a.control.c_str());
    return 2;
  }
  qxsim::MbControlTransport transport(client);
  qxsim::SimHost host(transport);
  qxsim::ReplayOptions options;
  options.timeoutSec = a.timeout;
  const qxsim::ReplayReport report = qxsim::replayScript(host, steps, options);
  for (const std::string& l : report.lines) std::printf("%s\n", l.c_str());
  std::printf("replay: %zu requests, %zu differ\n", steps.size(), report.failed);
  if (!a.recorded.empty() && !(std::ofstream(a.recorded) << qxsim::formatReplayScript(report.recorded))) {
    std::fprintf(stderr, "qx_hostreplay: cannot write %s\n", a.recorded.c_str());
    return 2;
  }
  return report.failed == 0 ? 0 : 1;
}
