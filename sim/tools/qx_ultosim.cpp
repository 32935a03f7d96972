// The simulated ulto master as a program: two or three simulated motherboards, one SPI
// socket each (orbinode reaches one through QX_MBSIM_SOCKET), with CPU ids 0xA10001,
// 0xA20002 and 0xA30003, and one control socket for the master (sim/ulto/
// sim_ulto_control.cpp; "board <i> ..." reaches a board's own control).
//   qx_ultosim <control socket> <spi socket 1> <spi socket 2> [<spi socket 3>]
// Runs until "quit" or SIGINT/SIGTERM.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/mboard/sim_mboard_server.h"
#include "sim/ulto/sim_ulto_master.h"

namespace {
volatile std::sig_atomic_t stop = 0;
void onSignal(int) { stop = 1; }
constexpr uint32_t kCpuIds[] = {0xA10001, 0xA20002, 0xA30003};
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: %s <control socket> <spi socket 1> <spi socket 2> [<spi socket 3>]\n", argv[0]);
    return 2;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::unique_ptr<qxsim::SimMboardServer>> servers;
  qxsim::SimUltoMaster master;
  for (int i = 2; i < argc; i++) {
    servers.emplace_back(new qxsim::SimMboardServer);
    if (!servers.back()->start(argv[i], i == 2 ? argv[1] : "")) {
      std::fprintf(stderr, "qx_ultosim: cannot listen on %s\n", argv[i]);
      return 1;
    }
    master.addModem(&servers.back()->board(), kCpuIds[i - 2]);
  }
  servers[0]->setControlHandler([&master](const std::string& line, bool* quit) { return master.control(line, quit); });
  std::printf("qx_ultosim ready with %zu modems\n", servers.size());
  std::fflush(stdout);
  while (!stop && !servers[0]->quitRequested()) {
    for (auto& s : servers) s->serveOnce(1);
    master.tick(qxsim::SimMotherboard::now());
  }
  return 0;
}
