// The orbinode binary in the inverse system from scratch, with no map: four owls at the
// corners of a 10 m square, each emitting on a frequency of its own (the one its
// ultrasound settings page gives, which the modem reads after the owl's versions), and
// a still mobile. The modem makes the owls listen in turn, builds submap 0 from the
// ranges they heard and saves it in "map.bin": the owls' places there keep the world's
// distances between every pair of owls (until the build, every place is the origin).
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "soft_functions/map_file_codec.h"
#include "support/orbinode_process.h"
#include "support/temp_dir.h"

namespace {

const char* const kRadio = "01010200000220a10700000000000000000000000000";  // 500 kbit/s
constexpr int kOwls = 4;
const double kCornerX[kOwls] = {0, 10000, 10000, 0}, kCornerY[kOwls] = {0, 0, 10000, 10000};
const unsigned kFrequencyHz[kOwls] = {19000, 25000, 31000, 37000};  // filter ids 0-3

struct Place {
  double x = NAN, y = NAN;
};

// A 32-byte ultrasound settings page whose first two bytes give the frequency.
std::string settingsPage(unsigned hz) {
  char head[8];
  std::snprintf(head, sizeof head, "%02x%02x", hz & 0xFFu, (hz >> 8) & 0xFFu);
  return head + std::string(60, '0');
}

std::string worldText() {
  std::ostringstream w;
  for (int i = 0; i < kOwls; i++)
    w << "dev add " << i + 1 << " type 22 version 7.40.1 cpu c0ffee000000000000000" << i + 1 << "01 announce\n";
  w << "dev add 20 type 23 announce\n";
  for (int i = 0; i < kOwls; i++) {
    w << "measure place " << i + 1 << " " << kCornerX[i] << " " << kCornerY[i] << " 0\n";
    w << "dev " << i + 1 << " page 0x0301 " << settingsPage(kFrequencyHz[i]) << "\n";
    w << "inverse owl " << i + 1 << " " << kCornerX[i] << " " << kCornerY[i] << " 0\n";
  }
  w << "measure place 20 3000 4000 0\n";
  return w.str();
}

class OrbinodeInverseBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir.file("world")) << worldText();
    std::ofstream(dir.file("sys_options")) << "1";
    ASSERT_TRUE(sim.start(dir.path(), "", dir.file("world")));
    ASSERT_TRUE(sim.setBoard(kRadio));
    ASSERT_TRUE(node.start(dir.path(), &sim));
    ASSERT_TRUE(node.waitStarted()) << node.console();
  }
  void TearDown() override {
    if (node.running()) node.signal(SIGTERM);
    node.waitExit();
  }

  // The owls' places the modem last saved in "map.bin" (false while it holds not all).
  bool savedPlaces(Place* places) {
    std::ifstream f(dir.file("map.bin"), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const MapFileDecoded d = mapFileDecode(bytes.data(), bytes.size());
    if (d.result != MapFileResult::ok) return false;
    int found = 0;
    for (const MapFileDevice& dev : d.content.devices)
      if (dev.adr >= 1 && dev.adr <= kOwls) {
        places[dev.adr - 1] = {double(dev.pos.x), double(dev.pos.y)};
        found++;
      }
    return found == kOwls;
  }

  // The largest error of a saved pairwise distance against the world's; false while an
  // owl has no saved place.
  bool worstPairError(double* worst) {
    Place p[kOwls];
    if (!savedPlaces(p)) return false;
    *worst = 0;
    for (int a = 0; a < kOwls; a++)
      for (int b = a + 1; b < kOwls; b++) {
        const double truth = std::hypot(kCornerX[a] - kCornerX[b], kCornerY[a] - kCornerY[b]);
        const double got = std::hypot(p[a].x - p[b].x, p[a].y - p[b].y);
        *worst = std::max(*worst, std::fabs(got - truth));
      }
    return true;
  }

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
};

TEST_F(OrbinodeInverseBuild, TheSubmapBuiltFromTheListeningOwlsKeepsTheWorldsDistances) {
  double worst = NAN;
  const bool built = qxtest::waitUntil([&] { return worstPairError(&worst) && worst <= 30.0; }, 30000);
  std::printf("worst pairwise error of the saved owl places: %.1f mm\n", worst);
  EXPECT_TRUE(built) << node.console();
  EXPECT_LE(worst, 30.0);
}

}  // namespace
