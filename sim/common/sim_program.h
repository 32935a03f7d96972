// The shape every simulator program shares: "<name> <socket> [control socket]", serve
// until "quit" on the control socket or SIGINT/SIGTERM; a client that goes away never
// ends it (SIGPIPE ignored).
#pragma once

#include <csignal>
#include <cstdio>
#include <functional>

namespace qxsim {

inline volatile std::sig_atomic_t& simProgramStop() {
  static volatile std::sig_atomic_t stop = 0;
  return stop;
}

// Server: start(socket, control), serveOnce(ms), quitRequested(). ready runs once the
// sockets are bound (the motherboard program attaches its log there).
template <class Server>
int simProgramMain(int argc, char** argv, const char* name, const char* socketWhat,
                   const std::function<void(Server&)>& ready = nullptr) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <%s> [control socket]\n", argv[0], socketWhat);
    return 2;
  }
  std::signal(SIGINT, [](int) { simProgramStop() = 1; });
  std::signal(SIGTERM, [](int) { simProgramStop() = 1; });
  std::signal(SIGPIPE, SIG_IGN);
  Server server;
  if (!server.start(argv[1], argc > 2 ? argv[2] : "")) {
    std::fprintf(stderr, "%s: cannot listen on %s\n", name, argv[1]);
    return 1;
  }
  if (ready) ready(server);
  std::printf("%s ready on %s\n", name, argv[1]);
  std::fflush(stdout);
  while (!simProgramStop() && !server.quitRequested()) server.serveOnce(100);
  return 0;
}

}  // namespace qxsim
