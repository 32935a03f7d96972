// What an end-to-end test reads from the simulated motherboard program's radio world:
// the last position the modem published by radio for a device, a device's true place
// at a time, and the time resets the modem handed the board to broadcast (command 11,
// function 81), decoded as the simulated beacons read them, with each capture's time;
// and the frames a device heard. The board keeps only its newest captures.
#pragma once

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/radio/sim_measure.h"
#include "support/orbinode_process.h"

namespace qxtest {

constexpr int kTimeResetFunction = 81;

struct WalkPoint {
  double x = 0, y = 0;
};

inline double walkDistance(const WalkPoint& a, const WalkPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A position the simulated world saw the modem publish by radio.
struct WalkPublished {
  double t = 0;
  int function = 0;
  WalkPoint p;
};

inline bool simPublished(MbsimProcess& sim, uint8_t address, WalkPublished* out) {
  const std::vector<std::string> lines = sim.reportLines("measure published " + std::to_string(address));
  if (lines.size() != 1) return false;
  std::istringstream in(lines[0]);
  double z = 0;
  return static_cast<bool>(in >> out->t >> out->function >> out->p.x >> out->p.y >> z);
}

// NAN when the world has no place for the device.
inline WalkPoint simTruth(MbsimProcess& sim, uint8_t address, double t) {
  const std::vector<std::string> lines =
      sim.reportLines("measure where " + std::to_string(address) + " " + std::to_string(t));
  WalkPoint p{NAN, NAN};
  if (lines.size() == 1) std::istringstream(lines[0]) >> p.x >> p.y;
  return p;
}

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

// A frame as a device heard it ("dev <addr> heard"): time, function and the bytes after
// the function code.
struct HeardFrame {
  double time = 0;
  int function = 0;
  qxsim::Bytes fields;
};

inline std::vector<HeardFrame> simHeardFrames(MbsimProcess& sim, uint8_t address) {
  std::vector<HeardFrame> out;
  for (const std::string& l : sim.reportLines("dev " + std::to_string(address) + " heard")) {
    std::istringstream in(l);
    HeardFrame f;
    std::string code, hex;
    if (!(in >> f.time >> f.function >> code)) continue;
    std::getline(in, hex);
    if (!qxsim::parseHex(hex, &f.fields)) f.fields.clear();
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace qxtest
