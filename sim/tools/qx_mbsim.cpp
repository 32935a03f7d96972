// The simulated motherboard as a program: orbinode reaches it through the GPIO
// stand-in (QX_MBSIM_SOCKET=<spi socket>), tests drive it on the control socket.
//   qx_mbsim <spi socket> [control socket]
// It prints a plain log of what it saw and runs until "quit" or SIGINT/SIGTERM.
#include "sim/common/sim_program.h"
#include "sim/mboard/sim_mboard_server.h"

int main(int argc, char** argv) {
  return qxsim::simProgramMain<qxsim::SimMboardServer>(
      argc, argv, "qx_mbsim", "spi socket", [](qxsim::SimMboardServer& s) { s.board().setLogSink(stdout); });
}
