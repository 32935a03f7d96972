// The time resets the modem handed the simulated motherboard to broadcast (command 11,
// function 81), decoded as the simulated beacons read them, with each capture's time.
// The board keeps only its newest captures.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "sim/radio/sim_measure.h"
#include "support/orbinode_process.h"

namespace qxtest {

constexpr int kTimeResetFunction = 81;

inline std::vector<std::pair<double, qxsim::SimTimeReset>> capturedTimeResets(MbsimProcess& sim) {
  std::vector<std::pair<double, qxsim::SimTimeReset>> out;
  for (const SimCapture& c : sim.captures(11)) {
    qxsim::Bytes p;
    std::string hex = c.payloadHex;
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    if (!qxsim::parseHex(hex, &p) || p.size() < 3 || p[0] != 0 || p.size() < 2u + p[1]) continue;
    qxsim::SimTimeReset q;
    if (p[2] == kTimeResetFunction && qxsim::simDecodeTimeReset(p.data() + 2, p[1], &q, nullptr))
      out.emplace_back(c.time, q);
  }
  return out;
}

}  // namespace qxtest
