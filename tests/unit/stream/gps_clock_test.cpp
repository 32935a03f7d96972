// Setting the clock from the host's time: a fixed argument vector stops the time
// service, the clock seam sets the time (a file in the sandbox), the console says what.
#include <gtest/gtest.h>

#include "platform/seams/qx_platform.h"
#include "protocols/gps_clock.h"
#include "support/orbinode_process.h"
#include "support/temp_dir.h"

namespace {

using qxtest::readFile;

// Hooks and the sandbox root are process-wide platform state, so each test starts and ends with a
// reset. Without it a refusing clock hook set by one test would still act in the next.
class GpsClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_reset();
    platform_set_root(dir_.path());
  }
  void TearDown() override { platform_reset(); }

  // The console text is the return value, so the result of the call comes back through ok.
  // Capturing starts and ends here, so the text holds only what this one call printed.
  std::string setAndCapture(uint32_t seconds, bool* ok) {
    testing::internal::CaptureStdout();
    *ok = GPSsyncTime(seconds);
    return testing::internal::GetCapturedStdout();
  }

  TempDir dir_;
};

}  // namespace

TEST_F(GpsClockTest, SandboxLogsTheServiceStopAndTheSeconds) {
  // The dates sit on calendar edges: 2000 is a leap year although divisible by 100, and 2100 is
  // not, so its 1 March directly follows 28 February.
  const struct {
    uint32_t seconds;
    const char* line;
  } cases[] = {{951782400u, "Clock set to 02/29/2000 00:00:00 \r\n"},
               {0u, "Clock set to 01/01/1970 00:00:00 \r\n"},
               {4107542400u, "Clock set to 03/01/2100 00:00:00 \r\n"}};
  std::string clockLog;
  std::string shellLog;
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(setAndCapture(c.seconds, &ok), c.line);
    EXPECT_TRUE(ok);
    // The expected logs grow with each case and are compared once at the end, which also checks
    // the order and that nothing extra was written.
    clockLog += std::to_string(c.seconds) + "\n";
    shellLog += "systemctl stop systemd-timesyncd\n";
  }
  EXPECT_EQ(readFile(dir_.file("clock.log")), clockLog);
  EXPECT_EQ(readFile(dir_.file("shell.log")), shellLog) << "no date command";
}

TEST_F(GpsClockTest, HooksSeeTheArgumentVectorAndTheSeconds) {
  std::vector<std::vector<std::string>> programs;
  std::vector<uint32_t> clocks;
  platform_set_program_hook([&](const std::vector<std::string>& argv) {
    programs.push_back(argv);
    return 0;
  });
  platform_set_clock_hook([&](uint32_t s) {
    clocks.push_back(s);
    return 0;
  });
  bool ok = false;
  setAndCapture(1798761599u, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(programs, (std::vector<std::vector<std::string>>{{"systemctl", "stop", "systemd-timesyncd"}}));
  EXPECT_EQ(clocks, std::vector<uint32_t>{1798761599u});
}

TEST_F(GpsClockTest, ARefusedClockIsReportedAsAFailure) {
  platform_set_clock_hook([](uint32_t) { return -1; });
  // Starting from true proves that the call itself wrote the false.
  bool ok = true;
  EXPECT_EQ(setAndCapture(951782400u, &ok), "Clock set failed \r\n");
  EXPECT_FALSE(ok);
}

TEST_F(GpsClockTest, AnEmptyArgumentVectorRunsNothing) {
  EXPECT_EQ(platform_run_program({}), -1);
  EXPECT_EQ(platform_run_program({""}), -1);
  EXPECT_EQ(readFile(dir_.file("shell.log")), "");
}
