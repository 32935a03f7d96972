#include <sys/inotify.h>

#include <cerrno>

#include "main/uart2f0_main.h"

#include "unit/uart/uart2f0_fixture.h"

namespace {

struct DatagramCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint32_t frames;
  uint32_t status;
  uint8_t state;
};

class Uart2f0StreamTest : public Uart2f0Test, public ::testing::WithParamInterface<DatagramCase> {};

TEST_P(Uart2f0StreamTest, KeepsTheLastGoodDatagram) {
  const DatagramCase& c = GetParam();
  start();
  send(c.bytes);
  const UartFrameFromF0 f = frame();
  EXPECT_EQ(f.totalFramesNum, c.frames);
  EXPECT_EQ(f.updated, c.frames > 0);
  EXPECT_EQ(f.status, c.status);
  EXPECT_EQ(f.cc1101_protocol_state, c.state);
  EXPECT_EQ(callbacks, static_cast<int>(c.frames));
  EXPECT_EQ(ctx->totalBytesReceived, c.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, Uart2f0StreamTest,
    ::testing::Values(DatagramCase{"good", {0x39, 0xB4, 0x01, 0x00, 0x00, 0x00, 0x02, 0xF0}, 1, 1, 2},
                      DatagramCase{"littleEndian", {0x39, 0xB4, 0x78, 0x56, 0x34, 0x12, 0x07, 0x08}, 1, 0x12345678, 7},
                      DatagramCase{"badChecksum", {0x39, 0xB4, 0x78, 0x56, 0x34, 0x12, 0x07, 0x09}, 0, 0, 0},
                      DatagramCase{"strayByte", {0x55, 0x39, 0xB4, 0x01, 0x00, 0x00, 0x00, 0x02, 0xF0}, 1, 1, 2},
                      DatagramCase{"doubledFirstByte", {0x39, 0x39, 0xB4, 0x01, 0x00, 0x00, 0x00, 0x02, 0xF0}, 1, 1, 2},
                      DatagramCase{"twoInARow",
                                   {0x39, 0xB4, 0x01, 0x00, 0x00, 0x00, 0x02, 0xF0, 0x39, 0xB4, 0x78, 0x56, 0x34,
                                    0x12, 0x07, 0x08},
                                   2, 0x12345678, 7}),
    [](const ::testing::TestParamInfo<DatagramCase>& i) { return std::string(i.param.name); });

TEST_F(Uart2f0Test, MissingPortEndsTheReaderWithItsMessage) {
  testing::internal::CaptureStdout();
  ctx = createUart2f0("/dev/ttyNONE");
  ASSERT_NE(ctx, nullptr);
  ctx->verbose = true;
  ASSERT_EQ(startUart2f0(ctx), 0);
  until([&] { return ctx->terminationRequired.load(); });  // the reader ended by itself
  stopUart2f0(ctx);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Error: unable to open serial connection (possibly serial port is not available)\nstopping\n");
  EXPECT_TRUE(ctx->terminationRequired);
  EXPECT_EQ(frame().totalFramesNum, 0u);
}

TEST_F(Uart2f0Test, UnsupportedBaudRateFallsBackTo9600) {
  testing::internal::CaptureStdout();
  ctx = createUart2f0("/dev/ttyAMA0");
  ASSERT_NE(ctx, nullptr);
  ctx->verbose = true;
  ctx->baudRate = 12345;
  ASSERT_EQ(startUart2f0(ctx), 0);
  waitRaw();
  send({0x39, 0xB4, 0x01, 0x00, 0x00, 0x00, 0x02, 0xF0});  // the port is open and read
  stopUart2f0(ctx);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Warning: unsupported baudrate 12345. Using 9600.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Opened serial port /dev/ttyAMA0 with baudrate 12345\n"), std::string::npos) << out;
  EXPECT_EQ(frame().totalFramesNum, 1u);
}

TEST_F(Uart2f0Test, DestroyingARunningLinkStopsAndJoinsIt) {
  start();
  send({0x39, 0xB4, 0x01, 0x00, 0x00, 0x00, 0x02, 0xF0});
  destroyUart2f0(ctx);  // the sanitizers see a thread still using a freed context otherwise
  ctx = nullptr;
  EXPECT_EQ(callbacks, 1);
}

TEST_F(Uart2f0Test, ASecondStartIsRefusedAndTheReaderGoesOn) {
  start();
  EXPECT_EQ(startUart2f0(ctx), EBUSY);
  send({0x39, 0xB4, 0x01, 0x00, 0x00, 0x00, 0x02, 0xF0});
  EXPECT_EQ(frame().totalFramesNum, 1u);
  EXPECT_EQ(callbacks, 1);
}

TEST_F(Uart2f0Test, ThePortPathIsCopied) {
  std::string port = "/dev/ttyAMA0";
  ctx = createUart2f0(port.c_str());
  ASSERT_NE(ctx, nullptr);
  port.assign("/dev/other");
  EXPECT_EQ(ctx->ttyFileName, "/dev/ttyAMA0");
  EXPECT_EQ(ctx->baudRate, UART2F0_BAUD_RATE);
  EXPECT_FALSE(ctx->verbose);
  EXPECT_EQ(ctx->anyInputPacketCallback, nullptr);
}

// Counts the opens of the sandbox's "/dev/ttyAMA0" (the pseudo-terminal behind it).
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK)) {
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool valid() const { return fd_ >= 0; }
  bool opened() const {
    char buf[4096];
    return read(fd_, buf, sizeof buf) > 0;
  }

 private:
  int fd_;
};

TEST_F(Uart2f0Test, TheModemProgramsContextNeverOpensThePort) {
  OpenWatch watch(ptsname(master));
  ASSERT_TRUE(watch.valid());
  ASSERT_TRUE(uart2f0_main_create());
  Uart2f0_context* c = uart2f0_main_context();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ttyFileName, "/dev/ttyAMA0");
  EXPECT_TRUE(c->verbose);
  EXPECT_EQ(c->anyInputPacketCallback, &semCallbackUart2f0);
  EXPECT_FALSE(c->thread_.joinable());
  uart2f0_main_destroy();
  EXPECT_EQ(uart2f0_main_context(), nullptr);
  EXPECT_FALSE(watch.opened());
  // The watch does see an open: a started link on the same port.
  start();
  send({0x00});
  EXPECT_TRUE(watch.opened());
}

}  // namespace
