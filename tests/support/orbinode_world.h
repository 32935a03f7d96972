// End-to-end fixture of the orbinode binary positioning a simulated mobile: the
// simulated motherboard program serves a radio world of four beacons at the corners of
// a 10 m square and a mobile beacon walking inside it, and the program starts with
// "map.bin" holding the beacons' true positions in one frozen submap (written with the
// map store's own codec), so the fixes it publishes are in the world's own frame from
// the first cycle. Optionally the network comes up on loopback through the simulated
// wpa_supplicant, for the stream datagrams and the UDP API. Host only: it forks.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/radio/sim_measure.h"
#include "soft_functions/map_file_codec.h"
#include "support/orbinode_process.h"
#include "support/qx_host_run.h"
#include "support/settings_file.h"
#include "support/temp_dir.h"
#include "support/wpasim_process.h"

namespace qxtest {

struct WorldPoint {
  double x = 0, y = 0, z = 0;
};

inline double planarDistance(const WorldPoint& a, const WorldPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The scene: where the beacons stand, and the mobile's loop and pace.
struct WalkScene {
  static constexpr uint8_t kMobile = 20;
  static constexpr int32_t kSide = 10000;
  static constexpr int kBeacons = 4;
  int paceMmPerS = 500;

  static uint8_t beacon(int i) { return static_cast<uint8_t>(1 + i); }
  static Vector3int beaconAt(int i) {
    const int32_t x[] = {0, kSide, kSide, 0}, y[] = {0, 0, kSide, kSide};
    return Vector3int(x[i], y[i], 0);
  }

  std::string worldText() const {
    std::ostringstream w;
    // Each with a CPU id of its own: the modem refuses host requests forwarded to a
    // device whose id it does not know.
    for (int i = 0; i < kBeacons; i++)
      w << "dev add " << int(beacon(i)) << " type 22 version 7.40.1 cpu " << cpuId(beacon(i)) << " announce\n";
    w << "dev add " << int(kMobile) << " type 23 version 6.3.0 cpu " << cpuId(kMobile) << " announce\n";
    for (int i = 0; i < kBeacons; i++) {
      const Vector3int p = beaconAt(i);
      w << "measure place " << int(beacon(i)) << " " << p.x << " " << p.y << " " << p.z << "\n";
    }
    w << "measure path " << int(kMobile) << " " << paceMmPerS << " 2000 2000 0 8000 2000 0 8000 8000 0 2000 8000 0\n";
    return w.str();
  }

  // "map.bin": one frozen submap of the four beacons at their true places, the modem's
  // record, the beacons' and the mobile's.
  static std::vector<uint8_t> frozenMap() {
    MapFileContent c;
    c.stationaryBeacons4TrackingCount = kBeacons;
    MapFileSubmap s;
    s.id = 0;
    s.controlWord = 0x01;  // frozen
    s.maxDeviceDistance = 30;
    s.measureTemperatureIntervalMin = 5;
    s.maxHelperDistanceDeviation_cm = 40;
    for (int i = 0; i < kBeacons; i++) {
      s.members[i].address = beacon(i);
      if (i < 4) s.firstBeacons[i] = beacon(i);
    }
    c.submaps.push_back(s);
    c.devices.push_back(device(0, 0, {7, 1, 0, 24, 0, 0}, Vector3int(0, 0, 0)));
    for (int i = 0; i < kBeacons; i++)
      c.devices.push_back(device(static_cast<uint8_t>(1 + i), beacon(i), {7, 40, 1, 22, 0, 0}, beaconAt(i),
                                 MAP_FILE_DEV_POS_FIXED | 0x03));
    c.devices.push_back(device(1 + kBeacons, kMobile, {6, 3, 0, 23, 1, 0}, Vector3int(2000, 2000, 0)));
    return mapFileEncode(c);
  }

 private:
  static std::string cpuId(uint8_t address) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", address);
    return std::string("c0ffee00000000000000") + hex + "01";
  }
  static MapFileDevice device(uint8_t index, uint8_t adr, std::initializer_list<uint8_t> version, Vector3int pos,
                              uint8_t flags = 0x03) {
    MapFileDevice d;
    d.fileIndex = index;
    d.adr = adr;
    std::copy(version.begin(), version.end(), d.version);
    d.pos = pos;
    d.flags = flags;
    d.owlReplySlot = 1;
    return d;
  }
};

// A fix the modem broadcast to the mobile, as the simulator kept it.
struct PublishedFix {
  double t = 0;  // the simulator's clock
  int function = 0;
  WorldPoint p;
};

class OrbinodeWorld : public ::testing::Test {
 protected:
  // Radio address 1, 500 kbit/s.
  static constexpr const char* kRadio = "01010200000220a10700000000000000000000000000";

  void TearDown() override {
    if (node.running()) node.signal(SIGTERM);
    node.waitExit();
  }

  // The board and the world, "map.bin", the factory settings with change applied (the
  // position filter over one fix, so each fix answers for the truth at its own cycle),
  // then the program to its main loop.
  void startWorld(const std::function<void()>& change = [] {}) {
    std::ofstream(dir.file("world")) << scene.worldText();
    ASSERT_TRUE(sim.start(dir.path(), "", dir.file("world")));
    ASSERT_TRUE(sim.setBoard(kRadio));
    writeFile("map.bin", WalkScene::frozenMap());
    writeSettingsFile(dir.file("settings.bin"), [&] {
      saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 1;
      change();
    });
    mkdir(dir.file("root").c_str(), 0755);
    mkdir(dir.file("root/boot").c_str(), 0755);
    for (const auto& f : bootFiles) std::ofstream(dir.file("root/boot/" + f.first), std::ios::binary) << f.second;
    if (network) startNetwork();
    ASSERT_TRUE(node.start(dir.path(), &sim));
    ASSERT_TRUE(node.waitStarted()) << node.console();
  }

  // The network comes up on loopback: the stream goes to 127.0.0.1.
  void startNetwork() {
    ASSERT_TRUE(wpa.start(dir.path()));
    mkdir(dir.file("root/etc").c_str(), 0755);
    std::ofstream(dir.file("root/boot/network_options"))
        << "wifi_network=lab\nwifi_password=secret99\nwifi_connect=1\nwifi_timeout=5\n";
    ASSERT_TRUE(wpa.ok("set ip 127.0.0.1"));
  }

  void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream f(dir.file(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // The last fix the modem broadcast for address.
  bool published(uint8_t address, PublishedFix* out) {
    const std::vector<std::string> lines = sim.reportLines("measure published " + std::to_string(address));
    if (lines.size() != 1) return false;
    std::istringstream in(lines[0]);
    return static_cast<bool>(in >> out->t >> out->function >> out->p.x >> out->p.y >> out->p.z);
  }
  // Where address truly was at the simulator's time t.
  WorldPoint truth(uint8_t address, double t) {
    const std::vector<std::string> lines =
        sim.reportLines("measure where " + std::to_string(address) + " " + std::to_string(t));
    WorldPoint p{NAN, NAN, NAN};
    if (lines.size() == 1) std::istringstream(lines[0]) >> p.x >> p.y >> p.z;
    return p;
  }

  // Waits for the mobile's next broadcast fix (function 94) after the one in *last.
  bool nextMobileFix(PublishedFix* last, int timeoutMs) {
    return waitUntil(
        [&] {
          PublishedFix p;
          if (!published(WalkScene::kMobile, &p) || p.function != 94 || p.t == last->t) return false;
          *last = p;
          return true;
        },
        timeoutMs);
  }

  struct TimedPayload {
    double t = 0;  // the simulator's clock, the machine's monotonic one (monotonicNow())
    std::vector<uint8_t> bytes;
  };
  // Each capture of cmd the board still keeps, with its time, from one answer of the
  // board (two would not line up once it drops its oldest captures in between).
  std::vector<TimedPayload> timedPayloads(int cmd) {
    std::vector<TimedPayload> out;
    for (const SimCapture& c : sim.captures(cmd)) {
      std::string hex = c.payloadHex;
      hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
      TimedPayload p;
      p.t = c.time;
      if (qxsim::parseHex(hex, &p.bytes)) out.push_back(std::move(p));
    }
    return out;
  }

  struct TimeReset {
    double t = 0;
    uint8_t transmitter = 0;
  };
  // The time resets the modem broadcast, in order.
  std::vector<TimeReset> timeResets() {
    std::vector<TimeReset> out;
    for (const TimedPayload& c : timedPayloads(11)) {
      const std::vector<uint8_t>& p = c.bytes;
      qxsim::SimTimeReset q;
      // [0 = broadcast][size][function 81 ...]
      if (p.size() < 3 || p[0] != 0 || p.size() < 2u + p[1] || p[2] != kTimeResetFunction) continue;
      if (qxsim::simDecodeTimeReset(p.data() + 2, p[1], &q, nullptr)) out.push_back({c.t, q.transmitter});
    }
    return out;
  }
  // Every time reset seen so far: the board keeps only its latest captures, so a test
  // that looks back over seconds calls this as it goes.
  const std::map<double, uint8_t>& collectTimeResets() {
    for (const TimeReset& r : timeResets()) seenTimeResets_[r.t] = r.transmitter;
    return seenTimeResets_;
  }
  std::vector<double> mobileTimeResets() {
    std::vector<double> out;
    for (const TimeReset& r : timeResets())
      if (r.transmitter == WalkScene::kMobile) out.push_back(r.t);
    return out;
  }
  // The mobile's true place when it last transmitted before t, the place a fix made by
  // t answers for; NaN when it had not.
  WorldPoint truthMeasuredBefore(double t) {
    double at = NAN;
    for (double tr : mobileTimeResets())
      if (tr <= t) at = tr;
    return std::isnan(at) ? WorldPoint{NAN, NAN, NAN} : truth(WalkScene::kMobile, at);
  }

  // One request of the simulated host over USB; the answer it printed first (without
  // the CRC), empty when none came.
  std::vector<uint8_t> host(const std::vector<std::string>& args) {
    std::string out;
    EXPECT_EQ(runHostProgram("qx_host", dir.path(), args, "host" + std::to_string(hostRuns_++) + ".txt", &out), 0)
        << out;
    const std::string head = "usb id 0 mode 0: ";
    const size_t at = out.find(head);
    std::vector<uint8_t> bytes;
    if (at == std::string::npos) return bytes;
    std::istringstream in(out.substr(at + head.size(), out.find('\n', at) - at - head.size()));
    for (std::string b; in >> b;) bytes.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
    if (bytes.size() >= 2) bytes.resize(bytes.size() - 2);
    return bytes;
  }
  // A misc command to the modem: the guard, the id, its complement, the parameters.
  std::vector<uint8_t> misc(uint8_t id, const std::string& paramsHex) {
    char head[16];
    std::snprintf(head, sizeof head, "%02X%02X", id, 255 - id);
    return host({"write", "255", "0xB007", "0", std::string("4D534321") + head + paramsHex});
  }

  static constexpr int kTimeResetFunction = 81;

  TempDir dir;
  WalkScene scene;
  bool network = false;
  std::vector<std::pair<std::string, std::string>> bootFiles;  // under "/boot/" before the start
  MbsimProcess sim;
  WpasimProcess wpa;
  OrbinodeProcess node;

 private:
  int hostRuns_ = 0;
  std::map<double, uint8_t> seenTimeResets_;
};

}  // namespace qxtest
