// The simulated motherboard as a program: orbinode reaches it through the GPIO
// stand-in (QX_MBSIM_SOCKET=<spi socket>), tests drive it on the control socket.
//   qx_mbsim <spi socket> [control socket] [--world <file of "dev ..." lines>]
// The radio world behind the board starts empty unless a world file fills it; "dev"
// control lines change it at any time. It prints a plain log of what it saw and runs
// until "quit" or SIGINT/SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/mboard/sim_mboard_server.h"
#include "sim/radio/sim_radio_world.h"

namespace {
volatile std::sig_atomic_t stop = 0;
void onSignal(int) { stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> sockets;
  std::string worldFile;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--world") == 0 && i + 1 < argc) worldFile = argv[++i];
    else sockets.push_back(argv[i]);
  }
  if (sockets.empty() || sockets.size() > 2) {
    std::fprintf(stderr, "usage: %s <spi socket> [control socket] [--world <file>]\n", argv[0]);
    return 2;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGPIPE, SIG_IGN);
  qxsim::SimMboardServer server;
  if (!server.start(sockets[0], sockets.size() > 1 ? sockets[1] : "")) {
    std::fprintf(stderr, "qx_mbsim: cannot listen on %s\n", sockets[0].c_str());
    return 1;
  }
  qxsim::SimRadioWorld world;
  server.board().setWorld(&world);
  std::string why;
  if (!worldFile.empty() && !world.loadFile(server.board(), worldFile, &why)) {
    std::fprintf(stderr, "qx_mbsim: %s", why.c_str());
    return 1;
  }
  server.board().setLogSink(stdout);
  std::printf("qx_mbsim ready on %s\n", sockets[0].c_str());
  std::fflush(stdout);
  while (!stop && !server.quitRequested()) server.serveOnce(100);
  server.board().setWorld(nullptr);
  return 0;
}
