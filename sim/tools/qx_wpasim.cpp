// The simulated wpa_supplicant as a program: orbinode reaches it at its control
// socket path (under its sandbox root), tests drive it on the control socket.
//   qx_wpasim <daemon control socket> [control socket]
#include "sim/common/sim_program.h"
#include "sim/wpa/sim_wpa_server.h"

int main(int argc, char** argv) {
  return qxsim::simProgramMain<qxsim::SimWpaServer>(argc, argv, "qx_wpasim", "daemon control socket");
}
