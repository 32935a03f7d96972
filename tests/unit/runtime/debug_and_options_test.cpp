#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "main/adjust_sys.h"
#include "main/debug_m.h"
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
