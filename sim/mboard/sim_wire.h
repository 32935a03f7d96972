// The simulator's side of the stand-in's socket messages (qx_wpi_wire.h), as a pure
// function over one received message, so that it can be driven without sockets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/mboard/sim_motherboard.h"

namespace qxsim {

// Serves one message of n bytes held in m (pin events, a transfer, an SPI set-up).
// A transfer's answer [type][ok][seq][data] is written over the message in place and
// its size returned; it is never longer than the message. 0: nothing to answer
// (another kind, or a message too short for what it announces).
size_t simServeWireMessage(SimMotherboard& board, uint8_t* m, size_t n);

}  // namespace qxsim
