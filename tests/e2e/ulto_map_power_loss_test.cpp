// Power loss while "ulto_map.bin" is saved: a child process saving two different stores
// in turn is killed (SIGKILL) at 100 seeded random moments. The file must then be byte
// for byte one of the two images and load.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include "map/ulto_map.h"
#include "platform/seams/qx_platform.h"
#include "support/orbinode_process.h"
#include "support/temp_dir.h"

namespace {

// A small store, and a large one (200 beacons, 200 submaps of 64 points) whose save
// takes long enough for the kills to land inside it.
std::string smallIni() { return "[map 2]\nRadio_channr = 3\n[submap 7]\nMap_ID = 2\nbeacon5=1\n[beacon 5]\nPosition_X = 1\n"; }

std::string largeIni() {
  std::string t = "[map 4]\nRadio_channr = 9\n";
  for (int i = 0; i < 200; ++i) {
    t += "[beacon " + std::to_string(i) + "]\nPosition_X = " + std::to_string(i) + "\n";
    t += "[submap " + std::to_string(i) + "]\nMap_ID = 4\nbeacon" + std::to_string(i) + "=1\n";
    for (int p = 0; p < 64; ++p) t += "Service_area_X" + std::to_string(p) + " = " + std::to_string(p) + "\n";
  }
  return t;
}

void fill(UltoMap& store, const std::string& ini) {
  store.clearLists();
  ultomap_parse_ini(ini.data(), ini.size(), store);
}

// Builds both stores, tells the parent it is about to save (one byte on readyFd), then
// saves them in turn until it is killed.
[[noreturn]] void saveForever(int readyFd) {
  UltoMap a, b;
  fill(a, smallIni());
  fill(b, largeIni());
  const char ready = 1;
  if (write(readyFd, &ready, 1) != 1) _exit(4);
  for (;;) {
    if (!a.save_ultomap_file() || !b.save_ultomap_file()) _exit(3);
  }
}

TEST(UltoMapPowerLoss, TheFileIsAlwaysOneOfTheTwoImagesAndLoads) {
  TempDir dir;
  const std::string orbinode = dir.path() + "/home/pi/orbinode";
  for (const std::string& d : {dir.path() + "/home", dir.path() + "/home/pi", orbinode}) mkdir(d.c_str(), 0755);
  platform_set_root(dir.path());
  const std::string path = ulto_map_file_path();

  std::string image[2];
  {
    UltoMap a, b;
    fill(a, smallIni());
    fill(b, largeIni());
    ASSERT_TRUE(b.save_ultomap_file());
    image[1] = qxtest::readFile(path);
    ASSERT_TRUE(a.save_ultomap_file());
    image[0] = qxtest::readFile(path);
  }
  ASSERT_NE(image[0], image[1]);
  ASSERT_GT(image[1].size(), 100000u);

  std::mt19937 rng(20261231);
  std::uniform_int_distribution<int> delayUs(0, 20000);
  int large = 0;
  for (int run = 0; run < 100; ++run) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) saveForever(ready[1]);
    // The kill is timed from the start of the saving, not from the fork: building the
    // stores takes longer on a loaded machine, and kills before it test nothing.
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    usleep(static_cast<useconds_t>(delayUs(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself: " << status;
    const std::string now = qxtest::readFile(path);
    ASSERT_TRUE(now == image[0] || now == image[1]) << "after run " << run << ": " << now.size() << " bytes";
    UltoMap loaded;
    ASSERT_TRUE(loaded.load_ultomap_file()) << "after run " << run;
    large += now == image[1];
  }
  platform_set_root("");
  EXPECT_GT(large, 0) << "the kills fell inside the saving, not only before it";
}

}  // namespace
