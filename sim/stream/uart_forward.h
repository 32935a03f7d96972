// Forwards what the modem writes to the simulated motherboard's UART to a loopback UDP
// port, one datagram per command-14 payload, so that a real UART client (a GPS daemon,
// a terminal) can read the stream as if it were wired to the board.
#pragma once

#include <cstdint>

#include "sim/mboard/sim_motherboard.h"

namespace qxsim {

// Starts forwarding to 127.0.0.1:port (the previous forwarding stops); port 0 only
// stops. False when the socket could not be made.
bool forwardUartToUdp(SimMotherboard& mb, uint16_t port);

}  // namespace qxsim
