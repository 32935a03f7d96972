#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/seams/qx_platform.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "utils/gen_utils.h"

namespace {

class PlatformSeams : public ::testing::Test {
 protected:
  void TearDown() override { platform_reset(); }
};

TEST_F(PlatformSeams, ShellHookRecordsAndNothingRuns) {
  TempDir dir;
  std::vector<std::string> seen;
  platform_set_shell_hook([&](const std::string& cmd) {
    seen.push_back(cmd);
    return ShellResult{0, "wlan0  IEEE 802.11  ESSID:\"net\"\n"};
  });
  // Were this to reach a shell, the marker file would appear.
  std::string marker = dir.file("ran");
  EXPECT_EQ(platform_shell_run(("touch " + marker).c_str()), 0);
  std::string out;
  EXPECT_TRUE(platform_shell_capture("iwconfig wlan0", out));
  EXPECT_EQ(out, "wlan0  IEEE 802.11  ESSID:\"net\"\n");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "touch " + marker);
  EXPECT_FALSE(std::ifstream(marker).good());
}

TEST_F(PlatformSeams, SandboxRootMapsAbsolutePathsAndLogsCommands) {
  TempDir dir;
  EXPECT_EQ(platform_path("/boot/network_options"), "/boot/network_options");
  platform_set_root(dir.path() + "/");
  EXPECT_EQ(platform_path("/boot/network_options"), dir.path() + "/boot/network_options");
  EXPECT_EQ(platform_path("./sys_options"), "./sys_options");

  std::string marker = dir.file("ran");
  EXPECT_EQ(platform_shell_run(("sudo touch " + marker).c_str()), 0);
  EXPECT_FALSE(std::ifstream(marker).good());
  std::ifstream log(dir.file("shell.log"));
  std::string line;
  std::getline(log, line);
  EXPECT_EQ(line, "sudo touch " + marker);
}

TEST_F(PlatformSeams, RebootGoesToTheHook) {
  int reboots = 0;
  platform_set_reboot_hook([&] { reboots++; });
  selfReboot();  // returns only because the hook stands in for the computer
  EXPECT_EQ(reboots, 1);
}

TEST_F(PlatformSeams, SandboxRebootEndsProcessWithoutRebooting) {
  TempDir dir;
  QX_SKIP_WITHOUT_CHILD_PROCESSES();
  std::string root = dir.path();
  ChildResult child = runInChild([&] {
    platform_set_root(root);
    selfReboot();
  });
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.status, PLATFORM_REBOOT_STATUS);
  std::ifstream log(dir.file("reboot.log"));
  std::string line;
  std::getline(log, line);
  EXPECT_EQ(line, "reboot");
}

struct ExitCalled {
  int status;
};

TEST_F(PlatformSeams, ExitHookSeesStatus) {
  platform_set_exit_hook([](int status) { throw ExitCalled{status}; });
  try {
    platform_exit(11);
    FAIL() << "exit returned";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.status, 11);
  }
}

TEST_F(PlatformSeams, ExitWithoutHookEndsProcess) {
  QX_SKIP_WITHOUT_CHILD_PROCESSES();
  ChildResult child = runInChild([] { platform_exit(7); });
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.status, 7);
}

}  // namespace
