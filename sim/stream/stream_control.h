// The stream commands of the simulated motherboard's control interface:
//   uartbusy <ms>          the UART reports busy for that long from now
//   uartudp <port>         every command-14 payload, without its length byte, goes
//                          as one datagram to 127.0.0.1:<port> (0 stops)
//   uartpty <name>|off     the same bytes go to a raw pseudo-terminal whose device is
//                          linked at <name> in the simulator's folder (a plain name,
//                          not over a file; off stops); replaces uartudp and back
//   streams [after]        the command-14 captures after that time (seconds; all
//                          without it), decoded: "<time> <frame line>" per frame
#pragma once

#include <string>

#include "sim/mboard/sim_motherboard.h"
#include "sim/stream/stream_decoder.h"

namespace qxsim {

// Runs the line when it is a stream command and sets *answer; false otherwise.
bool simStreamControl(SimMotherboard& mb, const std::string& line, std::string* answer);
// A command-14 payload ([size][frame]) as a stream item.
StreamItem decodeStreamCapture(const Bytes& payload);

}  // namespace qxsim
