// The positions the stream output sends go to the ulto network's queue once an ulto
// time reset was seen, and out in the modem's id-5 telemetry.
#include "router/ulto_network.h"
#include "unit/stream/stream_fixture.h"

namespace {

// Sends stream frames and time resets through the real network code and follows a position from
// the stream output into the queue and out as telemetry. The network state is global, so it is
// initialised before and after each test. A time reset must come before the stream frame for the
// position to be queued.
class UltoStreamTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    ulto_network_init();
    mboardVersions.cpu_id[0] = 0x11;
  }
  void TearDown() override {
    ulto_network_init();
    mboardVersions = MboardVersions{};
    StreamTest::TearDown();
  }
  static void timeReset(uint8_t flags) {
    // The interval bytes DC 05 00 are 1500 units of 100 µs, low byte first; bytes after the flags
    // are zero.
    const uint8_t block[ULTO_TIME_RESET_SIZE] = {19, 1, 0, 0xDC, 0x05, 0, flags};
    consoleOf([&] { ulto_time_reset_process(block); });
  }
};

int32_t le32At(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to unsigned before the shift, so negative values such as -567 decode
  // properly.
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

TEST_F(UltoStreamTest, StreamedPositionsAreQueuedOnlyOnceUltoTimeResetsArrive) {
  router.controlWord = RCW_HIGH_RESOLUTION;
  MobileDevice* m = streamedMobile();
  ASSERT_TRUE(stream_serial_send_frame_uart(STREAM_PACKET_DATA, SDC_POSITION_MM));
  EXPECT_EQ(ulto_queued_positions(), 0) << "no ulto time reset yet";
  timeReset(ULTO_TR_FLAG_ANYBODY_HOME);
  ASSERT_TRUE(stream_serial_send_frame_uart(STREAM_PACKET_DATA, SDC_POSITION_MM));
  ASSERT_EQ(ulto_queued_positions(), 1);

  // Payload of 8 bytes: three unused, CPU id 0x000011, map id 255 and one trailing byte.
  const uint8_t list[] = {ULTO_CODE_MODEMS_LIST, 0, 8, 0, 0, 0, 0x11, 0, 0, 255, 0};
  consoleOf([&] { processMultiModemReply(sizeof list, list); });
  sim.clearCaptures();
  timeReset(0);
  const std::vector<qxsim::SimRequest> sent = sim.requestsOf(MBC_MM_TELEMETRY);
  ASSERT_EQ(sent.size(), 2u);
  const std::vector<uint8_t>& f = sent[1].payload;  // [size][head][record]
  ASSERT_EQ(f.size(), 1u + 4 + 24);
  EXPECT_EQ(f[1], ULTO_TELEMETRY_NIMBET_POS);
  EXPECT_EQ(f[5], m->address);
  EXPECT_EQ(le32At(f, 5 + 9), 1234);
  EXPECT_EQ(le32At(f, 5 + 13), -567);
  EXPECT_EQ(le32At(f, 5 + 17), 89);
}
