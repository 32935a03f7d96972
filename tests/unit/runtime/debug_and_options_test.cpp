#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "main/adjust_sys.h"
#include "main/debug_m.h"
#include "soft_functions/durable_file.h"
#include "support/temp_dir.h"

namespace {

TEST(DebugSwitch, ToggleInstallsFullMask) {
  setDebugMode(false);
  EXPECT_FALSE(isDebugMode(0x800));
  EXPECT_FALSE(isDebugMode(0x004));
  switchDebugMode();
  EXPECT_TRUE(debugEnabled.load());
  EXPECT_EQ(debugMode.load(), 0xFFFu);
  EXPECT_TRUE(isDebugMode(0x800));
  EXPECT_TRUE(isDebugMode(0x004));
  EXPECT_FALSE(isDebugMode(0x1000));  // only the twelve low bits
  switchDebugMode();
  EXPECT_FALSE(isDebugMode(0x800));
  EXPECT_EQ(debugMode.load(), 0u);
}

std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class SystemOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.enter();
    systemOptions = 0;
  }
  void TearDown() override { durable_file_set_ops({}); }
  TempDir dir;
};

TEST_F(SystemOptions, MissingFileKeepsValue) {
  systemOptions = 6;
  EXPECT_FALSE(readSystemOptions());
  EXPECT_EQ(systemOptions, 6);
  EXPECT_FALSE(isInverseSystem());
}

TEST_F(SystemOptions, ReadsOneDecimalNumber) {
  std::ofstream("sys_options") << "5";
  EXPECT_TRUE(readSystemOptions());
  EXPECT_EQ(systemOptions, 5);
  EXPECT_TRUE(isInverseSystem());
}

TEST_F(SystemOptions, SwitchWritesFileWithoutLineEnd) {
  systemOptions = 4;
  EXPECT_TRUE(setupSystemIA());
  EXPECT_EQ(readFile("sys_options"), "5");
  EXPECT_TRUE(isInverseSystem());

  std::remove("sys_options");
  EXPECT_FALSE(setupSystemIA());  // already inverse: file untouched
  EXPECT_FALSE(std::ifstream("sys_options").good());

  EXPECT_TRUE(setupSystemNIA());
  EXPECT_EQ(readFile("sys_options"), "4");
  EXPECT_FALSE(setupSystemNIA());
}

// A switch whose write or flush fails keeps the old file whole: the restart that follows
// must not come up with an empty options file (the non-inverse system).
TEST_F(SystemOptions, FailedWriteLeavesTheOldFileAndValue) {
  struct Case {
    const char* name;
    DurableFileOps ops;
  };
  const Case cases[] = {
      {"write fails (disk full)",
       {[](int, const void*, size_t) -> ssize_t {
          errno = ENOSPC;
          return -1;
        },
        nullptr, nullptr}},
      {"fsync fails", {nullptr, [](int) { errno = EIO; return -1; }, nullptr}},
      {"rename fails", {nullptr, nullptr, [](const char*, const char*) { errno = EXDEV; return -1; }}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream("sys_options") << "4";
    systemOptions = 4;
    durable_file_set_ops(c.ops);
    EXPECT_FALSE(setupSystemIA());
    durable_file_set_ops({});
    EXPECT_EQ(systemOptions, 4);
    EXPECT_EQ(readFile("sys_options"), "4");
    EXPECT_NE(access("sys_options.tmp", F_OK), 0);  // no temporary file left behind
  }
}

TEST_F(SystemOptions, SwitchRenamesATempFileOverTheOptions) {
  std::vector<std::string> renames;
  durable_file_set_ops({nullptr, nullptr, [&renames](const char* from, const char* to) {
                          renames.push_back(std::string(from) + ">" + to);
                          return std::rename(from, to);
                        }});
  EXPECT_TRUE(setupSystemIA());
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0], "./sys_options.tmp>./sys_options");
  EXPECT_EQ(readFile("sys_options"), "1");
}

TEST_F(SystemOptions, UnwritableFileRestoresValue) {
  mkdir("sys_options", 0755);  // a folder in the file's place cannot be opened for writing
  systemOptions = 2;
  EXPECT_FALSE(setupSystemIA());
  EXPECT_EQ(systemOptions, 2);
  systemOptions = 3;
  EXPECT_FALSE(setupSystemNIA());
  EXPECT_EQ(systemOptions, 3);
}

}  // namespace
