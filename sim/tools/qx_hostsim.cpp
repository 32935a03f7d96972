// The simulated host on the LAN as a program: it talks to the modem's UDP API at
// <address>:<port> and is driven on its control socket (sim/host/sim_udp_host.h).
//   qx_hostsim <modem address>:<api port> [control socket]
#include "sim/common/sim_program.h"
#include "sim/host/sim_udp_host.h"

int main(int argc, char** argv) {
  return qxsim::simProgramMain<qxsim::SimUdpHostServer>(argc, argv, "qx_hostsim", "modem address:api port");
}
