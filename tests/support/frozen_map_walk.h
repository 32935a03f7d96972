// End-to-end fixture: the orbinode binary against the simulated motherboard program in
// the default world's layout (beacons 1-4 at the corners of a 10 m square, mobile 20
// walking a loop inside it at 0.5 m/s, every device at one height, 500 kbit/s), with
// the map handed over whole in "map.bin": submap 0 holds the four beacons at their true
// places, frozen, 2-D. "settings.bin" is the factory one with the test's changes, plus
// the whole-map frozen bit. Helpers read what the modem published by radio, the truth
// at a time, the time resets on air and the stream frames on the board's UART. Host
// only: it forks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "map/submap.h"
#include "router/router.h"
#include "sim/host/host_replay.h"
#include "sim/radio/sim_measure.h"
#include "soft_functions/map_file_codec.h"
#include "utils/gen_utils.h"
#include "support/host_radio_counters.h"
#include "support/sim_world_reads.h"
#include "support/orbinode_process.h"
#include "support/qx_host_run.h"
#include "support/settings_file.h"
#include "support/temp_dir.h"

namespace qxtest {

// One published fix of the mobile and when its cycle's time reset went on air.
struct WalkFix {
  double tTR = 0;
  WalkPoint p;
};

// One time reset of the mobile: when it went on air, and whether it named receivers.
struct WalkCycle {
  double tTR = 0;
  bool measuring = false;
};

// One stream frame the board's UART carried, as the stream decoder describes it.
struct WalkStreamFrame {
  double time = 0;
  std::string line;
  // The integer field "name=v" (false when the line has none).
  bool field(const std::string& name, long long* v) const {
    const size_t at = line.find(" " + name + "=");
    return at != std::string::npos && std::sscanf(line.c_str() + at + name.size() + 2, "%lli", v) == 1;
  }
};

class FrozenMapWalk : public ::testing::Test {
 protected:
  static constexpr uint8_t kMobile = 20;
  static constexpr uint8_t kBeaconType = 22, kMobileType = 23, kModemType = 24;
  static constexpr int kMobileCoordinatesFunction = 94;
  static constexpr int32_t kSideMm = 10000;

  static const std::vector<uint8_t>& beacons() {
    static const std::vector<uint8_t> b = {1, 2, 3, 4};
    return b;
  }

  // Writes the files and starts both programs. settingsChange edits the factory
  // settings; worldExtra adds lines to the world (noise, temperature).
  void startWalk(const std::function<void()>& settingsChange, const std::string& worldExtra = "") {
    std::ofstream(dir.file("world")) << worldText() << worldExtra;
    writeSettingsFile(dir.file("settings.bin"), [&] {
      saveable_data_cflash.router_saveable.controlWord |= RCW_MAP_FROZEN;
      settingsChange();
    });
    writeMapFile();
    ASSERT_TRUE(sim.start(dir.path(), "", dir.file("world")));
    // Radio address 1, 500 kbit/s, as scripts/run.sh sets it.
    ASSERT_TRUE(sim.setBoard("01010200000220a10700000000000000000000000000"));
    ASSERT_TRUE(node.start(dir.path(), &sim));
    ASSERT_TRUE(node.waitStarted()) << node.console();
  }

  // The zones file, written before startWalk.
  void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream f(dir.file(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  static WalkPoint corner(uint8_t beacon) {
    static const WalkPoint c[] = {{0, 0}, {kSideMm, 0}, {kSideMm, kSideMm}, {0, kSideMm}};
    return c[beacon - 1];
  }

  bool published(uint8_t address, WalkPublished* out) { return simPublished(sim, address, out); }
  WalkPoint truth(uint8_t address, double t) { return simTruth(sim, address, t); }

  // Collects the mobile's fixes until n are in or timeoutMs has passed: its published
  // coordinates, each with its cycle's time reset (the mobile's last one before it).
  // A cycle of the temporarily unfrozen map names no receivers and measures nothing;
  // the coordinates published after it are the last fix again and are left out. Every
  // time reset of the mobile seen on the way is kept in mobileCycles.
  std::vector<WalkFix> collectFixes(size_t n, int timeoutMs) {
    std::vector<WalkFix> fixes;
    double lastAt = -1;
    waitUntil(
        [&] {
          WalkPublished p;
          if (!published(kMobile, &p) || p.function != kMobileCoordinatesFunction || p.t == lastAt) return false;
          lastAt = p.t;
          noteMobileCycles();
          const WalkCycle* cycle = cycleBefore(p.t);
          if (cycle && cycle->measuring) fixes.push_back({cycle->tTR, p.p});
          return fixes.size() >= n;
        },
        timeoutMs);
    noteMobileCycles();
    return fixes;
  }

  // The mobile's last cycle whose time reset went on air by t (null: none yet).
  const WalkCycle* cycleBefore(double t) const {
    const WalkCycle* cycle = nullptr;
    for (const WalkCycle& c : mobileCycles)
      if (c.tTR <= t) cycle = &c;
    return cycle;
  }

  // The mobile's measuring cycles whose time resets fell from the first fix's to the
  // last one's, each fix's included.
  size_t measuringCycles(const std::vector<WalkFix>& fixes) const {
    if (fixes.empty()) return 0;
    return static_cast<size_t>(std::count_if(mobileCycles.begin(), mobileCycles.end(), [&](const WalkCycle& c) {
      return c.measuring && c.tTR >= fixes.front().tTR && c.tTR <= fixes.back().tTR;
    }));
  }

  // Settings: positions streamed as 0x0011 (millimetres, work-time stamps), the
  // position filters' window 1.
  static void streamMillimetrePositions() {
    saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 1;
    saveable_data_cflash.router_saveable.controlWord |= RCW_HIGH_RESOLUTION;
    saveable_data_cflash.mode_saveable.mode_b9 &= static_cast<uint8_t>(~(1u << 3));
  }

  static bool isMobilePosition(const WalkStreamFrame& f) {
    long long addr = 0;
    return f.line.rfind("position code=0x0011 ", 0) == 0 && f.field("addr", &addr) && addr == kMobile;
  }
  static bool framePosition(const WalkStreamFrame& f, WalkPoint* p) {
    const size_t at = f.line.find(" mm=");
    long long x = 0, y = 0, z = 0;
    if (at == std::string::npos || std::sscanf(f.line.c_str() + at + 4, "%lld,%lld,%lld", &x, &y, &z) != 3) return false;
    *p = {static_cast<double>(x), static_cast<double>(y)};
    return true;
  }

  // Appends the stream frames to streamFrames, and notes the mobile's cycles, until done
  // holds or timeoutMs has passed.
  void collectStream(const std::function<bool()>& done, int timeoutMs) {
    waitUntil(
        [&] {
          const std::vector<WalkStreamFrame> fresh = newStreamFrames();
          if (fresh.empty()) return done();
          streamFrames.insert(streamFrames.end(), fresh.begin(), fresh.end());
          noteMobileCycles();  // after the frames: the cycle of each is in
          return done();
        },
        timeoutMs);
  }

  // The decoded stream frames the board's UART carried since the last call (the board
  // keeps only its newest captures, so a test calls this often).
  std::vector<WalkStreamFrame> newStreamFrames() {
    std::vector<WalkStreamFrame> out;
    for (const std::string& l : sim.reportLines("streams " + std::to_string(lastStreamAt_))) {
      WalkStreamFrame f;
      std::istringstream in(l);
      in >> f.time >> std::ws;
      std::getline(in, f.line);
      if (f.time <= lastStreamAt_) continue;
      out.push_back(f);
    }
    if (!out.empty()) lastStreamAt_ = out.back().time;
    return out;
  }

  // Takes in the mobile's time resets the board still holds.
  void noteMobileCycles() {
    for (const auto& tr : capturedTimeResets(sim))
      if (tr.second.transmitter == kMobile && (mobileCycles.empty() || tr.first > mobileCycles.back().tTR))
        mobileCycles.push_back({tr.first, !tr.second.unfrozen()});
  }

  TempDir dir;
  MbsimProcess sim;
  OrbinodeProcess node;
  std::vector<WalkCycle> mobileCycles;  // by on-air time, rising
  std::vector<WalkStreamFrame> streamFrames;
  // The mobiles "map.bin" holds a record of (each at 2 m, 2 m), set before startWalk.
  std::vector<uint8_t> mapMobiles{kMobile};

 private:
  static std::string worldText() {
    std::ostringstream w;
    for (uint8_t a : beacons()) w << "dev add " << int(a) << " type " << int(kBeaconType) << " announce\n";
    w << "dev add " << int(kMobile) << " type " << int(kMobileType) << " announce\n";
    for (uint8_t a : beacons()) w << "measure place " << int(a) << " " << corner(a).x << " " << corner(a).y << " 0\n";
    w << "measure path " << int(kMobile) << " 500 2000 2000 0 8000 2000 0 8000 8000 0 2000 8000 0\n";
    return w.str();
  }


  static MapFileDevice deviceRecord(uint8_t index, uint8_t address, uint8_t type, const WalkPoint& at) {
    MapFileDevice d;
    d.fileIndex = index;
    d.adr = address;
    d.version[3] = type;
    d.pos = Vector3int(static_cast<int32_t>(at.x), static_cast<int32_t>(at.y), 0);
    d.activityMode = amActiveVisible;
    return d;
  }

  // "map.bin" through the map file's own encoder: the modem's record first (never
  // loaded), then the beacons and the mobiles.
  void writeMapFile() {
    MapFileContent c;
    MapFileSubmap s;
    s.id = 0;
    s.controlWord = SM_CW_FROZEN;  // 2-D, beacons up, not mirrored
    s.numPoints = 4;
    const PolygonPoint area[] = {{-100, -100}, {1100, -100}, {1100, 1100}, {-100, 1100}};  // cm
    std::copy(area, area + 4, s.points);
    for (size_t i = 0; i < beacons().size(); i++) s.members[i].address = beacons()[i];
    c.submaps.push_back(s);
    c.devices.push_back(deviceRecord(0, 0, kModemType, {0, 0}));
    for (uint8_t a : beacons()) c.devices.push_back(deviceRecord(a, a, kBeaconType, corner(a)));
    for (uint8_t m : mapMobiles)
      c.devices.push_back(deviceRecord(static_cast<uint8_t>(c.devices.size()), m, kMobileType, {2000, 2000}));
    writeFile("map.bin", mapFileEncode(c));
  }

  double lastStreamAt_ = 0;
};

}  // namespace qxtest
