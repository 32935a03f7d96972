// The simulator program with a radio world file: the devices it names are there from
// the start, answer the modem's link over the socket, and "dev" lines on the control
// socket change them; a bad world file stops the program before it serves anything.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <wiringPi.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "main/mboard_gpio.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "platform/wiringpi/include/qx_wpi_wire.h"
#include "protocols/mb_master_frames.h"
#include "protocols/pi2mboard.h"
#include "sim/mboard/sim_control_client.h"
#include "support/temp_dir.h"
#include "utils/gen_utils.h"

// Runs the simulator program with a world file written by each test and checks the result from
// outside. One test edits the devices with control lines, one sends a radio request through the
// modem's own code linked into the test, and one expects the program to exit on a bad file. The
// child's output and errors go to files in the temporary folder, where a test can read them after
// the exit.
extern char** environ;

namespace {

class MbsimRadioWorld : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }

  // True means only that the process was created. Whether the world was accepted shows later,
  // through the control connection or the exit status.
  bool spawn(const std::string& worldText) {
    {
      // The temporary stream closes at the end of this statement, so the whole text is on disk
      // before the child opens it.
      std::ofstream(dir.file("world")) << worldText;
    }
    std::string bin = std::string(QX_BUILD_DIR) + "/qx_mbsim";
    std::vector<std::string> args = {bin, dir.file("spi"), dir.file("ctl"), "--world", dir.file("world")};
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until posix_spawn
    // returns. The null added after them ends the list.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, dir.file("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool ok = posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    return ok;
  }

  // A file that cannot be opened gives an empty string.
  std::string fileText(const std::string& name) {
    std::ifstream in(dir.file(name));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  TempDir dir;
  pid_t pid = -1;
  qxsim::SimControlClient control;
};

TEST_F(MbsimRadioWorld, TheWorldFileFillsTheWorldAndDevLinesChangeIt) {
  ASSERT_TRUE(spawn("# a beacon and a sleeping mobile\ndev add 5 type 3 version 6.4.1\ndev add 6 type 4\ndev 6 sleep\n"));
  ASSERT_TRUE(control.connect(dir.file("ctl"), 5000));
  EXPECT_EQ(control.command("dev list"),
            "5 type 3 awake channel -1 resets 0 heard 0\n6 type 4 asleep channel -1 resets 0 heard 0\nok\n");
  EXPECT_EQ(control.command("dev add 7 channel 2"), "ok\n");
  EXPECT_EQ(control.command("dev 6 wake"), "ok\n");
  EXPECT_EQ(control.command("dev 5 remove"), "ok\n");
  EXPECT_EQ(control.command("dev list"),
            "6 type 4 awake channel -1 resets 0 heard 0\n7 type 0 awake channel 2 resets 0 heard 0\nok\n");
  // Device 5 was removed above, so a line that names it now fails.
  EXPECT_EQ(control.command("dev 5 delay 3"), "error no such device\n");
}

TEST_F(MbsimRadioWorld, ADeviceOfTheWorldFileAnswersTheModemsLink) {
  ASSERT_TRUE(spawn("dev add 5 type 3 version 6.4.1\n"));
  ASSERT_TRUE(control.connect(dir.file("ctl"), 5000));
  qxwpi::attachPeer(nullptr, nullptr);
  // Set before wiringPiSetup and cleared after the polling, so the path does not stay behind for
  // other tests in this process.
  setenv(qxwpi::kEnvSocket, dir.file("spi").c_str(), 1);
  ASSERT_EQ(wiringPiSetup(), 0);
  gpio4motherboard_init();
  pi2m_init();
  MbMasterFrame f;
  mb_master_build_read(&f, 5, MBR_VERSIONS, 0, 0);
  ASSERT_TRUE(pi2m_cc1101_data_transmit(5, f.bytes + 1, f.length, RTR_TXMODE_MASTER_RQ, RTA_SINGLE, 0));
  // Polls until the answer is in, as the main loop does; the answer comes within
  // milliseconds, the bound only stops a broken simulator from hanging the test.
  for (int i = 0; i < 5000 && motherboard_cc1101_get_received_size() == 0; i++) {
    pi2m_poll_status();
    delay(1);
  }
  unsetenv(qxwpi::kEnvSocket);
  ASSERT_EQ(motherboard_cc1101_get_received_size(), 13);
  const uint8_t* a = motherboard_cc1101_buffer_get(0);
  EXPECT_EQ(a[0], 5);
  EXPECT_EQ(a[1], 3);
  EXPECT_EQ(a[3], 4);  // minor
  EXPECT_EQ(a[4], 6);  // major
  // Running the CRC over the data together with its own CRC bytes leaves 0 when the answer is
  // intact.
  EXPECT_EQ(calc_crc16(a, 13), 0);
  // The count rose from 0 to 1: the device heard the single request once.
  EXPECT_EQ(control.command("dev list"), "5 type 3 awake channel -1 resets 0 heard 1\nok\n");
}

TEST_F(MbsimRadioWorld, ABadWorldFileStopsTheProgramWithItsLine) {
  // The second line repeats address 5, so the error must carry line number 2. No control
  // connection is made here, as the program is expected to exit by itself.
  ASSERT_TRUE(spawn("dev add 5\ndev add 5\n"));
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  pid = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(fileText("err").find(":2: dev add 5: error address in use"), std::string::npos) << fileText("err");
  EXPECT_NE(access(dir.file("spi").c_str(), F_OK), 0) << "nothing left listening";
}

}  // namespace
