// End-to-end helpers around a simulated beacon of qx_robotsim: set it up on a port,
// read back the frames the robot sent it, pick out its user-data blocks, and sample a
// process's CPU time. Host only.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/robot_process.h"

namespace qxtest {

struct CapturedFrame {
  double time = 0;
  std::string hex;  // lower case, no separators
};

// A beacon on ttyACM<port>: its by-id link, radio settings, and a position stream.
inline bool addBeacon(RobotsimProcess& sim, int port, int address, const std::string& position = "1000 -2000 300 17",
                      int periodMs = 50) {
  const std::string b = "beacon " + std::to_string(port) + " ";
  return sim.ok("port add " + std::to_string(port) + " usb-Quorvantix_Nimbet_" + std::to_string(address) + "-if00") &&
         sim.ok(b + "radio " + std::to_string(address) + " cc1200 4 36") && sim.ok(b + "position " + position) &&
         sim.ok(b + "stream " + std::to_string(periodMs));
}

inline std::vector<CapturedFrame> beaconFrames(RobotsimProcess& sim, int port) {
  std::istringstream in(sim.command("beacon " + std::to_string(port) + " frames"));
  std::vector<CapturedFrame> out;
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.find(' ');
    if (line == "ok" || space == std::string::npos) continue;
    out.push_back({std::strtod(line.c_str(), nullptr), line.substr(space + 1)});
  }
  return out;
}

// Frames whose hex starts with prefix.
inline std::vector<CapturedFrame> framesStarting(const std::vector<CapturedFrame>& all, const std::string& prefix) {
  std::vector<CapturedFrame> out;
  for (const CapturedFrame& f : all)
    if (f.hex.rfind(prefix, 0) == 0) out.push_back(f);
  return out;
}

// The data of each user-data frame (00 49 00 02 n data CRC), in hex.
inline std::vector<std::string> userDataBlocks(const std::vector<CapturedFrame>& all) {
  std::vector<std::string> out;
  for (const CapturedFrame& f : framesStarting(all, "00490002")) {
    const size_t n = std::strtoul(f.hex.substr(8, 2).c_str(), nullptr, 16);
    if (f.hex.size() == 2 * (n + 7)) out.push_back(f.hex.substr(10, 2 * n));
  }
  return out;
}

// An ultrasound-position record the motors board got (qx_set_robot_position).
struct PositionRecord {
  long x = 0, y = 0, z = 0;  // mm
  int yaw = 0;               // decidegrees
  int bad = 0, source = 0;
  std::string hex;           // the 32 bytes
};

// Every position record in a board's captures, in order (source 1: ultrasound).
inline std::vector<PositionRecord> positionRecords(const std::string& captures) {
  auto bytes = [](const std::string& hex, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = (v << 8) | static_cast<uint32_t>(std::stoul(hex.substr(2 * (at + i), 2), nullptr, 16));
    return v;
  };
  std::vector<PositionRecord> out;
  const std::string tag = " qx_set_robot_position ff";
  for (size_t at = captures.find(tag); at != std::string::npos; at = captures.find(tag, at + 1)) {
    PositionRecord r;
    r.hex = captures.substr(at + tag.size(), 64);
    if (r.hex.size() < 64) continue;
    r.x = static_cast<int32_t>(bytes(r.hex, 0, 4));
    r.y = static_cast<int32_t>(bytes(r.hex, 4, 4));
    r.z = static_cast<int32_t>(bytes(r.hex, 8, 4));
    r.yaw = static_cast<int>(bytes(r.hex, 12, 2));
    r.bad = static_cast<int>(bytes(r.hex, 14, 1));
    r.source = static_cast<int>(bytes(r.hex, 15, 1));
    out.push_back(r);
  }
  return out;
}

// User and system CPU time of a process so far, in seconds; negative when unknown.
inline double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  unsigned long long ticks = 0;
  // utime and stime are fields 14 and 15; the state (field 3) comes first here.
  for (int i = 3; i <= 15 && fields >> f; i++)
    if (i >= 14) ticks += std::strtoull(f.c_str(), nullptr, 10);
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace qxtest
