// Recorded outputs of the per-cycle map update: the scripted walk and the large grid
// scene of the map-update benchmark, replayed cycle by cycle and compared line by line
// with map_update_golden_walk.txt and map_update_golden_grid.txt. Each line holds what
// the update hands out (result, position, state, trust, chosen and handover submap,
// telemetry case) and a digest of what it leaves behind (device flags, positions and
// ranges, submap words and members, the mobile's submap cases). A faster form of the
// update must give the same bytes.
//
// After a reviewed change of behaviour, rewrite the expected files with
//   QX_REWRITE_GOLDEN=1 build/host/unit_tests --gtest_filter='MapUpdateGolden*'
// and commit the file with the change.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/map_grid_scene.h"
#include "map_walk_fixture.h"

namespace {

using namespace map_walk;

// FNV-1a over the integer fields fed to it.
class Digest {
 public:
  void add(uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      h_ ^= (v >> (8 * i)) & 0xFFu;
      h_ *= 16777619u;
    }
  }
  void add(const Vector3int& p) {
    add(static_cast<uint32_t>(p.x));
    add(static_cast<uint32_t>(p.y));
    add(static_cast<uint32_t>(p.z));
  }
  void add(const tmap_position& p) {
    add(p.posMm);
    add(p.mapPosState);
    add(p.trustPercents);
  }
  uint32_t value() const { return h_; }

 private:
  uint32_t h_ = 2166136261u;
};

void digestDevice(Digest& d, const Device& dev) {
  d.add(dev.address);
  d.add(dev.deviceFlags32);
  d.add(dev.map_data.map_flags);
  d.add(dev.map_data.noPosCounter);
  d.add(dev.map_data.posGlobal);
  for (uint8_t s : dev.deviceSubmaps) d.add(s);
  for (uint8_t i = 0; i < dev.rangesContainer.getCount(); ++i) {
    const RangeTuple* r = dev.rangesContainer.getByIndex(i);
    d.add(r->to);
    d.add(r->range3d);
    d.add(r->flags);
  }
}

void digestSubmap(Digest& d, const Submap& sm) {
  d.add(sm.id);
  d.add(sm.controlWord);
  d.add(sm.controlWord2);
  d.add(sm.stable);
  d.add(sm.getBeaconsNumMode());
  for (uint8_t i = 0; i < sm.getDevicesCount(); ++i) {
    const SubmapDevice* m = sm.getSubmapDevice(i);
    d.add(m->address);
    d.add(m->posMm);
  }
}

void digestCases(Digest& d, const Map& map) {
  for (const NimbetSubmapCases& slot : map.nimbetSubmapCases) {
    d.add(slot.deviceAddress);
    d.add(slot.readoutCnt);
    for (const NimbetSubmapCase& c : slot.cases) {
      d.add(c.pos);
      d.add(static_cast<uint32_t>(std::lround(c.submapDist)));
      d.add(c.submapId);
      d.add(c.caseOk);
    }
  }
}

// What the map and the device table hold after an update.
uint32_t sideEffects() {
  Digest d;
  for (uint8_t i = 0; i < router.devicesList.getCount(); ++i) digestDevice(d, *router.devicesList.getByIndex(i));
  const Map& map = *router.getMap();
  for (uint8_t i = 0; i < map.getSubmapCount(); ++i) digestSubmap(d, *map.getSubmap(i));
  digestCases(d, map);
  return d.value();
}

std::string cycleLine(const char* scene, int cycle, bool ok, const MobileDevice& m) {
  const tmap_position& p = m.map_data.posGlobal;
  char line[200];
  std::snprintf(line, sizeof line, "%s %d ok=%d pos=%ld,%ld,%ld state=%d trust=%u sm=%u ho=%u tel=%08lx fx=%08lx",
                scene, cycle, ok ? 1 : 0, static_cast<long>(p.posMm.x), static_cast<long>(p.posMm.y),
                static_cast<long>(p.posMm.z), static_cast<int>(p.mapPosState), static_cast<unsigned>(p.trustPercents),
                static_cast<unsigned>(m.currentSubmapId), static_cast<unsigned>(m.handoverSubmapId),
                static_cast<unsigned long>(m.beaconShortTelemetry.telCase.nimbetTeleData),
                static_cast<unsigned long>(sideEffects()));
  return line;
}

class MapUpdateGolden : public MapScenario {
 protected:
  void recordWalk() {
    MobileDevice* m = startWalk();
    std::mt19937 rng(20240611u);
    std::normal_distribution<double> noise(0.0, kNoiseSigmaMm);
    const uint8_t ids[] = {kSubmap};
    for (int c = 0; c < kCycles; ++c) {
      clock_.advance(kCycleSec);
      measureWalk(m, walk(c), rng, noise);
      const bool ok = map().update(m, ids, 1, MeasuredDistances);
      lines_.push_back(cycleLine("walk", c, ok, *m));
    }
  }

  // The benchmark's scene as it is (a mobile standing still), then, in the full map,
  // a mobile crossing cell borders so that handovers happen.
  void recordGrid(int nSubmaps, int stillCycles, int movingCycles) {
    saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 4;
    MapGridScene scene(nSubmaps);
    const std::string name = "grid" + std::to_string(nSubmaps);
    Vector3int truth = MapGridScene::startPos();
    for (int c = 0; c < stillCycles + movingCycles; ++c) {
      if (c >= stillCycles) {
        truth.x += 30;
        truth.y += 40;
        scene.moveTo(truth);
      }
      clock_.advance(kCycleSec);
      scene.measure();
      const bool ok = scene.update();
      lines_.push_back(cycleLine(name.c_str(), c, ok, *scene.mobile()));
    }
  }

  std::vector<std::string> lines_;
};

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Compares the recorded lines with the expected file, or rewrites it when asked.
void expectGolden(const std::vector<std::string>& lines, const char* name) {
  const std::string path = std::string(QX_UNIT_TEST_DIR) + "/map/" + name;
  if (std::getenv("QX_REWRITE_GOLDEN")) {
    std::ofstream out(path, std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    ASSERT_TRUE(out.good()) << path;
    GTEST_SKIP() << "rewrote " << path;
  }
  const std::vector<std::string> expected = readLines(path);
  ASSERT_EQ(expected.size(), lines.size()) << path;
  int shown = 0;
  for (size_t i = 0; i < lines.size() && shown < 5; ++i) {
    if (lines[i] == expected[i]) continue;
    ++shown;
    ADD_FAILURE() << path << " line " << i + 1 << "\n expected: " << expected[i] << "\n   actual: " << lines[i];
  }
}

TEST_F(MapUpdateGolden, ScriptedWalkReplaysUnchanged) {
  recordWalk();
  expectGolden(lines_, "map_update_golden_walk.txt");
}

TEST_F(MapUpdateGolden, GridSceneReplaysUnchanged) {
  recordGrid(1, 24, 0);
  recordGrid(16, 24, 0);
  recordGrid(254, 24, 300);
  expectGolden(lines_, "map_update_golden_grid.txt");
}

}  // namespace
