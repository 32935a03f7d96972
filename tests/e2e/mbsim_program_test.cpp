// The simulator program on its own: started as a process, driven on its control socket.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "sim/mboard/sim_control_client.h"
#include "support/temp_dir.h"

// Starts the simulator as a child process for each test and talks to it as a client would, through
// its control socket. The fixture spawns the program in a temporary folder and connects; the test
// then checks replies, queue counts and the exit. Teardown ends a child that is still running.
extern char** environ;

namespace {

class MbsimProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string bin = std::string(QX_BUILD_DIR) + "/qx_mbsim";
    std::string spi = dir.file("spi"), ctl = dir.file("ctl"), log = dir.file("log");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char* argv[] = {const_cast<char*>(bin.c_str()), const_cast<char*>(spi.c_str()), const_cast<char*>(ctl.c_str()),
                    nullptr};
    ASSERT_EQ(posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_TRUE(control.connect(ctl, 5000));
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }

  TempDir dir;
  // Above zero only while there is a child to reap. TearDown must not signal -1, since kill would
  // then reach every process it may signal.
  pid_t pid = -1;
  qxsim::SimControlClient control;
};

TEST_F(MbsimProgram, ControlInterfaceQueuesConfiguresAndQuits) {
  EXPECT_EQ(control.command("status").rfind("boots 0 state 1 status 0x00000000 queued 0", 0), 0u);
  EXPECT_EQ(control.command("inject timeout 5"), "ok\n");
  EXPECT_EQ(control.command("inject host 1 - ff0312"), "ok\n");
  EXPECT_EQ(control.command("set voltage 3300"), "ok\n");
  // The upper half of the status word is the voltage: 3300 is 0x0ce4. The two accepted injects
  // make queued 2.
  EXPECT_EQ(control.command("status").rfind("boots 0 state 1 status 0x0ce40052 queued 2", 0), 0u);
  EXPECT_EQ(control.command("fault 1 error 4 2"), "ok\n");
  EXPECT_EQ(control.command("inject ah 00"), "error bad inject\n");
  EXPECT_EQ(control.command("fly"), "error unknown command\n");
  EXPECT_EQ(control.command("quit"), "ok\n");
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Already reaped, so TearDown must not signal or wait for this number again.
  pid = -1;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(access(dir.file("spi").c_str(), F_OK), 0);  // sockets are removed on exit
}

}  // namespace
