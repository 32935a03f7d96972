// The simulated motherboard configured so that the modem starts on it: radio settings
// (address 1, band 1, profile 2, channel 0, no FEC, chip 2, 38400 bit/s), versions
// v2.5.1 with a CPU id, and a supply of 3300 mV.
#pragma once

#include "support/orbinode_process.h"

namespace qxtest {

inline bool configureStartableBoard(MbsimProcess& sim) {
  return sim.ok("set radio 01010200000200960000000000000000000000000000") &&
         sim.ok("set versions 050201000000a1b2c3d4e5f60718293a4b5c0000000000000000000000000000") &&
         sim.ok("set voltage 3300");
}

}  // namespace qxtest
