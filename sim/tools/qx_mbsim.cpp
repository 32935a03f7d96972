// The simulated motherboard as a program: orbinode reaches it through the GPIO
// stand-in (QX_MBSIM_SOCKET=<spi socket>), tests drive it on the control socket.
//   qx_mbsim <spi socket> [control socket]
// It prints a plain log of what it saw and runs until "quit" or SIGINT/SIGTERM.
#include <csignal>
#include <cstdio>

#include "sim/mboard/sim_mboard_server.h"

namespace {
volatile std::sig_atomic_t stop = 0;
void onSignal(int) { stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <spi socket> [control socket]\n", argv[0]);
    return 2;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGPIPE, SIG_IGN);
  qxsim::SimMboardServer server;
  if (!server.start(argv[1], argc > 2 ? argv[2] : "")) {
    std::fprintf(stderr, "qx_mbsim: cannot listen on %s\n", argv[1]);
    return 1;
  }
  server.board().setLogSink(stdout);
  std::printf("qx_mbsim ready on %s\n", argv[1]);
  std::fflush(stdout);
  while (!stop && !server.quitRequested()) server.serveOnce(100);
  return 0;
}
