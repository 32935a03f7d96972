// Power loss during saves: a program saving two different maps, distance sets and zone
// lists in turn is killed (SIGKILL) at 200 seeded random moments. Each file must then be
// byte for byte one of its two saved images and decode cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include "soft_functions/distances_file.h"
#include "soft_functions/map_file_codec.h"
#include "soft_functions/zones_file.h"
#include "support/orbinode_process.h"
#include "support/temp_dir.h"

namespace {

pid_t startWriter(const std::string& folder, const char* mode) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl(QX_MAP_FILES_WRITER_BIN, QX_MAP_FILES_WRITER_BIN, folder.c_str(), mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int waitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

bool decodesCleanly(const std::string& name, const std::string& bytes) {
  if (name == MAP_FILE_NAME) {
    const MapFileDecoded d = mapFileDecode(bytesOf(bytes), bytes.size());
    return d.result == MapFileResult::ok && d.hasTail;
  }
  if (name == DISTANCES_FILE_NAME)
    return distancesFileDecode(bytesOf(bytes), bytes.size()).result == DistancesFileResult::ok;
  return zonesFileDecode(bytesOf(bytes), bytes.size()).result == ZonesFileResult::ok;
}

TEST(MapFilesPowerLoss, EveryFileIsOneOfItsTwoImagesAfterAKillAtAnyMoment) {
  TempDir dir;
  const int status = waitStatus(startWriter(dir.path(), "images"));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const char* const names[] = {MAP_FILE_NAME, DISTANCES_FILE_NAME, ZONES_FILE_NAME};
  std::string a[3], b[3];
  for (int i = 0; i < 3; ++i) {
    a[i] = qxtest::readFile(dir.file(std::string("a.") + names[i]));
    b[i] = qxtest::readFile(dir.file(std::string("b.") + names[i]));
    ASSERT_FALSE(a[i].empty());
    ASSERT_NE(a[i], b[i]) << names[i];
  }

  std::mt19937 rng(20261231);
  std::uniform_int_distribution<int> delayUs(0, 40000);
  int changed = 0;
  for (int run = 0; run < 200; ++run) {
    const pid_t pid = startWriter(dir.path(), "loop");
    ASSERT_GT(pid, 0);
    usleep(static_cast<useconds_t>(delayUs(rng)));
    kill(pid, SIGKILL);
    waitStatus(pid);
    for (int i = 0; i < 3; ++i) {
      const std::string now = qxtest::readFile(dir.file(names[i]));
      ASSERT_TRUE(now == a[i] || now == b[i]) << names[i] << " after run " << run << ": " << now.size() << " bytes";
      ASSERT_TRUE(decodesCleanly(names[i], now)) << names[i] << " after run " << run;
      if (now == b[i]) changed++;
    }
  }
  // The kills fell inside the saving, not only before it.
  EXPECT_GT(changed, 0);
}

}  // namespace
