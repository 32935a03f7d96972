// Forwards what the modem writes to the simulated motherboard's UART to a loopback UDP
// port, one datagram per command-14 payload, or to a pseudo-terminal, so that a real
// UART client (a GPS daemon, a terminal) can read the stream as if it were wired to the
// board. One forwarding at a time: starting one stops the other.
#pragma once

#include <cstdint>
#include <string>

#include "sim/mboard/sim_motherboard.h"

namespace qxsim {

// Starts forwarding to 127.0.0.1:port (the previous forwarding stops); port 0 only
// stops. False when the socket could not be made.
bool forwardUartToUdp(SimMotherboard& mb, uint16_t port);
// Starts forwarding to a raw pseudo-terminal whose device is linked at linkPath (the
// previous forwarding stops; the link goes with it). What the client writes back is
// dropped, and bytes a client leaves unread past the terminal's buffer are lost rather
// than holding up the board. False, with no forwarding left, when the terminal or its
// link could not be made.
bool forwardUartToPty(SimMotherboard& mb, const std::string& linkPath);
void stopUartForwarding(SimMotherboard& mb);

}  // namespace qxsim
