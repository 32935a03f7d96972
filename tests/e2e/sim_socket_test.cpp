// The GPIO stand-in reaching a simulator over its socket and shared pin bank. The
// server runs on a thread of this process (host only: threads and sockets of this
// kind are not served under qemu-user here); the simulator program serves the same.
#include <gtest/gtest.h>
#include <wiringPi.h>
#include <wiringPiSPI.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "main/mboard_gpio.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "platform/wiringpi/include/qx_wpi_wire.h"
#include "protocols/pi2mboard.h"
#include "sim/mboard/sim_control_client.h"
#include "sim/mboard/sim_mboard_server.h"
#include "support/temp_dir.h"

namespace {

class SimSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.start(dir.file("spi"), dir.file("ctl"))) GTEST_SKIP() << "no Unix sockets or memfd here";
    startWorker();
    ASSERT_TRUE(control.connect(dir.file("ctl")));
    qxwpi::attachPeer(nullptr, nullptr);
    setenv(qxwpi::kEnvSocket, dir.file("spi").c_str(), 1);
  }
  void TearDown() override {
    unsetenv(qxwpi::kEnvSocket);
    qxwpi::attachPeer(nullptr, nullptr);
    stopWorker();
  }

  void startWorker() {
    stop = false;
    worker = std::thread([this] {
      while (!stop) server.serveOnce(5);
    });
  }
  void stopWorker() {
    stop = true;
    if (worker.joinable()) worker.join();
  }

  TempDir dir;
  qxsim::SimMboardServer server;
  qxsim::SimControlClient control;
  std::atomic<bool> stop{false};
  std::thread worker;
};

TEST_F(SimSocketTest, PollReadsAnInjectedAnswerAndTheBoardCapturesTheAck) {
  ASSERT_EQ(wiringPiSetup(), 0);
  ASSERT_TRUE(qxwpi::socketConnected());
  gpio4motherboard_init();
  pi2m_init();
  EXPECT_EQ(control.command("inject answer 17 85 110305"), "ok\n");
  EXPECT_EQ(control.command("set voltage 3300"), "ok\n");
  EXPECT_TRUE(pi2m_poll_status());
  EXPECT_EQ(orbinodeVcc_mv, 3300);
  EXPECT_EQ(cc1101_last_rssi, 85);
  std::string acks = control.command("captures 8");
  EXPECT_NE(acks.find(" 8 00 00\nok\n"), std::string::npos) << acks;
  EXPECT_NE(control.command("status").find("queued 0"), std::string::npos);
}

TEST_F(SimSocketTest, PinsTravelBothWays) {
  ASSERT_EQ(wiringPiSetup(), 0);
  gpio4motherboard_init();
  EXPECT_EQ(control.command("set reboot 1"), "ok\n");
  bool reset = false;
  for (int i = 0; i < 6; i++) reset = is_mboard_reset_state();
  EXPECT_TRUE(reset);
  EXPECT_EQ(control.command("set reboot 0"), "ok\n");
  EXPECT_FALSE(is_mboard_reset_state());
  qxwpi::setDelayHook([](unsigned) {});  // no need to wait the pulse out
  motherboard_reset(MB_NORMAL);
  qxwpi::setDelayHook(nullptr);
  EXPECT_TRUE(pi2m_poll_status());  // the transfer carries the last pin changes along
  std::string resets = control.command("resets");
  EXPECT_NE(resets.find(" 0\nok\n"), std::string::npos) << resets;
}

TEST_F(SimSocketTest, SetupFailsWhenTheSimulatorIsGone) {
  setenv(qxwpi::kEnvSocket, dir.file("nothing-here").c_str(), 1);
  EXPECT_EQ(wiringPiSetup(), -1);
  setenv(qxwpi::kEnvSetupFail, "1", 1);
  setenv(qxwpi::kEnvSocket, dir.file("spi").c_str(), 1);
  EXPECT_EQ(wiringPiSetup(), -1);
  unsetenv(qxwpi::kEnvSetupFail);
  EXPECT_EQ(wiringPiSetup(), 0);
}

TEST_F(SimSocketTest, AStalledSimulatorFailsTheTransferAndItsLateAnswerIsSkipped) {
  ASSERT_EQ(wiringPiSetup(), 0);
  gpio4motherboard_init();
  pi2m_init();
  stopWorker();  // the simulator stops serving, as when it is blocked
  // A status poll frame with its filler byte, as the link clocks it.
  uint8_t frame[13] = {1, 1, 7, 3, 0, 0, 0, 0, 0, 0, 0x5e, 0xb4, 0};
  EXPECT_EQ(wiringPiSPIDataRW(1, frame, sizeof frame), -1);  // after the answer time-out
  startWorker();
  // The late answer to that transfer comes first now; the next exchange skips it.
  EXPECT_EQ(control.command("inject answer 17 85 110305"), "ok\n");
  EXPECT_TRUE(pi2m_poll_status());
  EXPECT_EQ(cc1101_last_rssi, 85);
  EXPECT_NE(control.command("status").find("queued 0"), std::string::npos);
}

}  // namespace
