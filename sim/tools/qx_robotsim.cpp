// The robot's simulated serial peers as a program: pseudo-terminals linked into the
// sandbox root (<root>/dev/ttyS0, <root>/dev/ttyACM<i>, <root>/dev/serial/by-id/...),
// driven on the control socket (qx_mbctl is a client).
//   qx_robotsim <root> <control socket>
// Runs until "quit" or SIGINT/SIGTERM.
#include <csignal>
#include <cstdio>

#include "sim/robot/sim_robot_server.h"

namespace {
volatile std::sig_atomic_t stop = 0;
void onSignal(int) { stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <root> <control socket>\n", argv[0]);
    return 2;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGPIPE, SIG_IGN);
  qxsim::SimRobotServer server;
  if (!server.start(argv[1], argv[2])) {
    std::fprintf(stderr, "qx_robotsim: cannot serve %s on %s\n", argv[1], argv[2]);
    return 1;
  }
  std::printf("qx_robotsim ready in %s\n", argv[1]);
  std::fflush(stdout);
  while (!stop && !server.quitRequested()) server.serveOnce(50);
  return 0;
}
