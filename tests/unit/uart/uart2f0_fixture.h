// A pseudo-terminal standing in for the auxiliary controller: its slave side appears
// as "/dev/ttyAMA0" inside a sandbox root, the test writes the controller's bytes to the
// master side and waits for the reader thread to count them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/seams/qx_platform.h"
#include "protocols/uart2f0.h"
#include "support/temp_dir.h"

class Uart2f0Test : public ::testing::Test {
 protected:
  static std::atomic<int> callbacks;
  static void countCallback() { callbacks++; }

  void SetUp() override {
    callbacks = 0;
    platform_set_root(dir.path() + "/root");
    mkdir((dir.path() + "/root").c_str(), 0755);
    mkdir((dir.path() + "/root/dev").c_str(), 0755);
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    ASSERT_EQ(symlink(ptsname(master), (dir.path() + "/root/dev/ttyAMA0").c_str()), 0);
  }
  void TearDown() override {
    destroyUart2f0(ctx);
    if (master >= 0) close(master);
    platform_set_root("");
  }

  void start(const char* port = "/dev/ttyAMA0") {
    ctx = createUart2f0(port);
    ASSERT_NE(ctx, nullptr);
    ctx->anyInputPacketCallback = countCallback;
    ASSERT_EQ(startUart2f0(ctx), 0);
    waitRaw();
  }

  // Bytes written before the reader set the port raw would wait for a line end or be
  // discarded by its flush: wait until the terminal shows the reader's settings.
  void waitRaw() {
    termios t{};
    until([&] { return tcgetattr(master, &t) == 0 && (t.c_lflag & ICANON) == 0; });
  }

  template <class Done>
  static void until(Done done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Writes the bytes and waits (without a fixed delay) until the reader counted them all.
  void send(const std::vector<uint8_t>& bytes) {
    const uint32_t target = ctx->totalBytesReceived + static_cast<uint32_t>(bytes.size());
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    until([&] { return ctx->totalBytesReceived >= target; });
    ASSERT_EQ(ctx->totalBytesReceived, target);
  }

  UartFrameFromF0 frame() {
    UartFrameFromF0 f;
    EXPECT_EQ(getUartFrameFromF0(ctx, &f), 1);
    return f;
  }

  TempDir dir;
  int master = -1;
  Uart2f0_context* ctx = nullptr;
};

inline std::atomic<int> Uart2f0Test::callbacks{0};
