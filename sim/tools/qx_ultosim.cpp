// The simulated ulto master as a program: two or three simulated motherboards, one SPI
// socket each (orbinode reaches one through QX_MBSIM_SOCKET), with CPU ids 0xA10001,
// 0xA20002 and 0xA30003, and one control socket for the master (sim/ulto/
// sim_ulto_control.cpp; "board <i> ..." reaches a board's own control).
//   qx_ultosim <control socket> <spi socket 1> <spi socket 2> [<spi socket 3>]
//              [--world <board> <file of "dev ..." lines>]...
// A board given a world has those radio devices behind it ("board <i> dev ..." lines
// reach it). Runs until "quit" or SIGINT/SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sim/mboard/sim_mboard_server.h"
#include "sim/radio/sim_radio_world.h"
#include "sim/ulto/sim_ulto_master.h"

namespace {
volatile std::sig_atomic_t stop = 0;
void onSignal(int) { stop = 1; }
constexpr uint32_t kCpuIds[] = {0xA10001, 0xA20002, 0xA30003};
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> sockets;
  std::vector<std::pair<size_t, std::string>> worldFiles;
  for (int i = 1; i < argc; i++) {
    if (std::string(argv[i]) == "--world" && i + 2 < argc) {
      worldFiles.emplace_back(std::strtoul(argv[i + 1], nullptr, 10), argv[i + 2]);
      i += 2;
    } else {
      sockets.push_back(argv[i]);
    }
  }
  if (sockets.size() < 3 || sockets.size() > 4) {
    std::fprintf(stderr,
                 "usage: %s <control socket> <spi socket 1> <spi socket 2> [<spi socket 3>] [--world <i> <file>]\n",
                 argv[0]);
    return 2;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGPIPE, SIG_IGN);
  // Declared so that the master lets go of the boards first and the worlds go last.
  std::vector<std::unique_ptr<qxsim::SimRadioWorld>> worlds;
  std::vector<std::unique_ptr<qxsim::SimMboardServer>> servers;
  qxsim::SimUltoMaster master;
  for (size_t i = 1; i < sockets.size(); i++) {
    servers.emplace_back(new qxsim::SimMboardServer);
    if (!servers.back()->start(sockets[i], i == 1 ? sockets[0] : "")) {
      std::fprintf(stderr, "qx_ultosim: cannot listen on %s\n", sockets[i].c_str());
      return 1;
    }
  }
  for (const auto& w : worldFiles) {
    std::string why;
    if (w.first >= servers.size()) return std::fprintf(stderr, "qx_ultosim: no board %zu\n", w.first), 1;
    worlds.emplace_back(new qxsim::SimRadioWorld);
    qxsim::SimMotherboard& board = servers[w.first]->board();
    board.setWorld(worlds.back().get());
    if (!worlds.back()->loadFile(board, w.second, &why)) return std::fprintf(stderr, "qx_ultosim: %s", why.c_str()), 1;
  }
  for (size_t i = 0; i < servers.size(); i++) master.addModem(&servers[i]->board(), kCpuIds[i]);
  servers[0]->setControlHandler([&master](const std::string& line, bool* quit) { return master.control(line, quit); });
  std::printf("qx_ultosim ready with %zu modems\n", servers.size());
  std::fflush(stdout);
  while (!stop && !servers[0]->quitRequested()) {
    for (auto& s : servers) s->serveOnce(1);
    master.tick(qxsim::SimMotherboard::now());
  }
  return 0;
}
