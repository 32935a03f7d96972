// The simulated wpa_supplicant as a program: orbinode reaches it at its control
// socket path (under its sandbox root), tests drive it on the control socket.
//   qx_wpasim <daemon control socket> [control socket]
#include <csignal>
#include <cstdio>

#include "sim/wpa/sim_wpa_server.h"

namespace {
volatile std::sig_atomic_t stop = 0;
void onSignal(int) { stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <daemon control socket> [control socket]\n", argv[0]);
    return 2;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGPIPE, SIG_IGN);
  qxsim::SimWpaServer server;
  if (!server.start(argv[1], argc > 2 ? argv[2] : "")) {
    std::fprintf(stderr, "qx_wpasim: cannot listen on %s\n", argv[1]);
    return 1;
  }
  std::printf("qx_wpasim ready on %s\n", argv[1]);
  std::fflush(stdout);
  while (!stop && !server.quitRequested()) server.serveOnce(100);
  return 0;
}
