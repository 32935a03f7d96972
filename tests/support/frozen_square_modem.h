// End-to-end set-up of a modem that measures from its first pass: the real orbinode
// with the frozen map "map_frozen_square.bin" (beacons 5, 6, 7 awake at three corners
// of a 6 m square, 8 asleep at the fourth, mobile 20 inside; "map_frozen_square_pair.bin"
// adds the mobiles 21 and 22) against qx_mbsim serving a measuring world laid out as
// that map says. The positions filter averages over one fix, so each published fix
// answers for the truth at its own time. Helpers read the world's truth, the modem's
// published fixes and the time resets it broadcast. Host only: it forks.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/radio/sim_measure.h"
#include "support/orbinode_process.h"
#include "support/settings_file.h"

namespace qxtest {

// Radio address 1, 500 kbit/s.
constexpr const char* kMeasuringBoardRadio = "01010200000220a10700000000000000000000000000";

// The world of the map, each device with its CPU id; the mobile 20 stands at 2 m, 3 m.
constexpr const char* kFrozenSquareWorld =
    "dev add 5 type 22 version 7.40.1 cpu 050505050505050505050505 announce\n"
    "dev add 6 type 22 version 7.40.1 cpu 060606060606060606060606 announce\n"
    "dev add 7 type 22 version 7.40.1 cpu 070707070707070707070707 announce\n"
    "dev add 8 type 22 version 7.40.1 cpu 080808080808080808080808\n"
    "dev 8 sleep\n"
    "dev add 20 type 23 version 6.3.0 cpu 141414141414141414141414 announce\n"
    "measure place 5 0 0 0\n"
    "measure place 6 6000 0 0\n"
    "measure place 7 6000 6000 0\n"
    "measure place 8 0 6000 0\n"
    "measure place 20 2000 3000 0\n";

constexpr uint8_t kSquareMobile = 20;
constexpr uint8_t kSquareSleeper = 8;

struct PlanePoint {
  double x = NAN, y = NAN;
};

inline double planeDistance(const PlanePoint& a, const PlanePoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct PublishedFix {
  double t = 0;
  int function = 0;
  PlanePoint p;
};

class FrozenSquareModem {
 public:
  // Writes the world (extraWorld's lines after it), the map (another variant of the
  // square may add devices) and the settings in folder and starts the board.
  ::testing::AssertionResult start(const std::string& folder, const std::string& extraWorld = "",
                                   const std::string& mapName = "map_frozen_square.bin") {
    folder_ = folder;
    std::ofstream(folder + "/world") << kFrozenSquareWorld << extraWorld;
    const std::string map = readFile(std::string(QX_TEST_DATA_DIR) + "/mapfiles/" + mapName);
    if (map.empty()) return ::testing::AssertionFailure() << "no " << mapName;
    std::ofstream(folder + "/map.bin", std::ios::binary) << map;
    writeSettingsFile(folder + "/settings.bin",
                      [] { saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 1; });
    if (!sim.start(folder, "", folder + "/world") || !sim.setBoard(kMeasuringBoardRadio))
      return ::testing::AssertionFailure() << readFile(folder + "/mbsim.log");
    return ::testing::AssertionSuccess();
  }
  // Starts the modem on the board, its map loaded.
  ::testing::AssertionResult startModem() {
    if (!node.start(folder_, &sim) || !node.waitStarted()) return ::testing::AssertionFailure() << node.console();
    return ::testing::AssertionSuccess();
  }
  // Two Ctrl+C as an operator stops it; the exit status.
  int stopModem() {
    node.signal(SIGINT);
    sleepMs(200);
    node.signal(SIGINT);
    return node.waitExit();
  }

  // The world's true place of the device at board time t (now when t < 0).
  PlanePoint truth(uint8_t address, double t = -1) {
    std::string line = "measure where " + std::to_string(address);
    if (t >= 0) line += " " + std::to_string(t);
    const std::vector<std::string> lines = sim.reportLines(line);
    PlanePoint p;
    if (lines.size() == 1) std::istringstream(lines[0]) >> p.x >> p.y;
    return p;
  }
  // The modem's last published fix of the device.
  bool published(uint8_t address, PublishedFix* out) {
    const std::vector<std::string> lines = sim.reportLines("measure published " + std::to_string(address));
    if (lines.size() != 1) return false;
    std::istringstream in(lines[0]);
    return static_cast<bool>(in >> out->t >> out->function >> out->p.x >> out->p.y);
  }
  // The time resets the modem broadcast that the board still holds, with their times.
  std::vector<std::pair<double, qxsim::SimTimeReset>> timeResets() {
    constexpr int kTimeResetFunction = 81;
    std::vector<std::pair<double, qxsim::SimTimeReset>> out;
    for (const SimCapture& c : sim.captures(11)) {
      std::string hex = c.payloadHex;
      hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
      qxsim::Bytes p;
      if (!qxsim::parseHex(hex, &p) || p.size() < 3 || p[0] != 0 || p.size() < 2u + p[1]) continue;
      qxsim::SimTimeReset q;
      if (p[2] == kTimeResetFunction && qxsim::simDecodeTimeReset(p.data() + 2, p[1], &q, nullptr))
        out.emplace_back(c.time, q);
    }
    return out;
  }

  // The data of each register write (function 16) of code the device heard, in order.
  std::vector<std::vector<uint8_t>> heardWrites(uint8_t address, uint16_t code) {
    constexpr size_t kHead = 5;  // code, reserved bytes, size
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& l : sim.reportLines("dev " + std::to_string(address) + " heard")) {
      std::istringstream in(l);
      std::string time, function, heardCode;
      in >> time >> function >> heardCode;
      if (function != "16" || std::stoul(heardCode, nullptr, 16) != code) continue;
      std::vector<uint8_t> fields;
      for (std::string b; in >> b;) fields.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
      if (fields.size() < kHead || fields.size() < kHead + fields[kHead - 1]) continue;
      out.emplace_back(fields.begin() + kHead, fields.begin() + kHead + fields[kHead - 1]);
    }
    return out;
  }

  MbsimProcess sim;
  OrbinodeProcess node;

 private:
  std::string folder_;
};

}  // namespace qxtest
