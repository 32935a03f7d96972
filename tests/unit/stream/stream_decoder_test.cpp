// The stream decoder of the simulator: frame lines, bad CRCs, torn frames and stray
// bytes, and the simulated motherboard's stream control commands.
#include "sim/mboard/sim_control.h"
#include "sim/stream/stream_control.h"
#include "sim/stream/stream_decoder.h"
#include "unit/stream/stream_fixture.h"
#include "utils/gen_utils.h"

namespace {

// Feeds the input in pieces and takes out every finished item after each one; finish then gives up
// the incomplete rest. The piece size must be above 0, or the loop would not advance.
std::vector<std::string> splitAll(const Bytes& input, size_t piece) {
  qxsim::StreamSplitter s;
  std::vector<std::string> lines;
  qxsim::StreamItem item;
  for (size_t at = 0; at < input.size(); at += piece) {
    s.feed(input.data() + at, std::min(piece, input.size() - at));
    while (s.next(&item)) lines.push_back(qxsim::describeStreamItem(item));
  }
  if (s.finish(&item)) lines.push_back(qxsim::describeStreamItem(item));
  return lines;
}

// The CRC covers the frame from its first start byte to the end of the payload and is appended low
// byte first.
Bytes withCrc(Bytes f) {
  const uint16_t crc = calc_crc16(f.data(), static_cast<uint16_t>(f.size()));
  f.push_back(static_cast<uint8_t>(crc));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

std::string lineOf(const char* hex) {
  const Bytes b = hexBytes(hex);
  return qxsim::describeStreamItem(qxsim::decodeStreamFrame(b.data(), b.size()));
}

}  // namespace

TEST(StreamDecoder, FrameLinesCarryTheFields) {
  // A frame is FF 47, a two-byte code with the low byte first, the payload size, the payload and a
  // two-byte CRC. Fields are little-endian and partly signed: C8 FF is -56. The torn case
  // announces 2 payload bytes and so needs 9 bytes in all, but has 8.
  const struct {
    const char* frame;
    const char* line;
  } cases[] = {
      {"FF 47 01 00 10 E8 03 00 00 7B 00 C8 FF 08 00 02 05 00 00 14 00 20 D7",
       "position code=0x0001 addr=5 t=1000 cm=123,-56,8 flags=0x02 angle=0 age=20"},
      {"FF 47 11 00 1D E8 03 00 00 D2 04 00 00 C9 FD FF FF 59 00 00 00 02 05 00 00 14 00 01 64 00 38 FF 00 00 61 58",
       "position code=0x0011 addr=5 t=1000 mm=1234,-567,89 flags=0x02 angle=0 age=20 v=100,-200,0"},
      {"FF 47 12 00 01 00 A4 F3", "beacons code=0x0012 k=0 mm"},
      {"FF 47 06 00 10 A0 0F C4 07 00 00 00 00 00 00 00 00 00 00 00 00 C7 11", "telemetry addr=7 mv=4000 dbm=-60"},
      {"FF 47 07 00 10 05 50 00 01 00 00 00 00 00 00 00 00 00 00 00 00 92 3C",
       "quality addr=5 trust=80 zone=0 ready=1 prev=0"},
      {"FF 47 12 00 01 00 A4 F4", "bad-crc code=0x0012 bytes=8 FF 47 12 00 01 00 A4 F4"},
      {"FF 47 12 00 02 00 A4 F3", "torn bytes=8 FF 47 12 00 02 00 A4 F3"},
  };
  for (const auto& c : cases) EXPECT_EQ(lineOf(c.frame), c.line);
}

TEST(StreamDecoder, WrongPayloadSizeIsNamedNotRead) {
  // The CRC has to be right, or the frame would be reported as a bad CRC before its size was
  // looked at. Code 0x0007 needs 16 payload bytes and gets 3.
  const Bytes f = withCrc({0xFF, 0x47, 0x07, 0x00, 0x03, 1, 2, 3});
  EXPECT_EQ(qxsim::describeStreamItem(qxsim::decodeStreamFrame(f.data(), f.size())),
            "bad-size code=0x0007 size=3 expected=16");
  // A beacons count larger than its items stops at the end of the payload.
  const Bytes g = withCrc({0xFF, 0x47, 0x02, 0x00, 0x01, 0x05});
  EXPECT_EQ(qxsim::describeStreamItem(qxsim::decodeStreamFrame(g.data(), g.size())),
            "beacons code=0x0002 k=5 cm (short payload)");
}

TEST(StreamDecoder, SplitterResynchronisesAndNamesEveryByte) {
  // A start byte is not junk until the next byte fails to match, hence the separate line for the
  // lone FF. The frame with the bad CRC is consumed whole, and the good one right behind it is
  // still found.
  const Bytes input = hexBytes(
      "00 11 FF 22 "                        // stray bytes, a lone start byte
      "FF 47 12 00 01 00 A4 F3 "            // good
      "FF 47 02 00 01 00 A0 34 "            // bad CRC
      "FF 47 02 00 01 00 A0 33 "            // good
      "FF 47 07 00 10 05");                 // torn at the end
  const std::vector<std::string> expected = {
      "junk bytes=2 00 11",
      "junk bytes=1 FF",
      "junk bytes=1 22",
      "beacons code=0x0012 k=0 mm",
      "bad-crc code=0x0002 bytes=8 FF 47 02 00 01 00 A0 34",
      "beacons code=0x0002 k=0 cm",
      "torn bytes=6 FF 47 07 00 10 05",
  };
  // One byte at a time, pieces that cut across frame borders and the whole input must give the
  // same lines, so the result does not depend on how the bytes arrive.
  for (size_t piece : {size_t(1), size_t(3), input.size()}) EXPECT_EQ(splitAll(input, piece), expected) << piece;
}

TEST_F(StreamTest, ControlStreamsPrintsTheCapturedFramesDecoded) {
  bool quit = false;
  stream_serial_send_frame_quorvantix(SDT_BEACONS);
  // The capture time of the first frame serves below as the time argument of the command. The
  // clock then moves on so that the two frames have different times.
  const double firstAt = sim.requestsOf(MBC_STREAM_FRAME).at(0).time;
  clock.advance(1.0);
  streamedMobile();
  serialSendFrameAfterMapUpdate();
  const std::string all = qxsim::simControlExecute(sim, "streams", &quit);
  EXPECT_NE(all.find(" beacons code=0x0002 k=0 cm\n"), std::string::npos) << all;
  EXPECT_NE(all.find(" position code=0x0001 addr=5 t=1000 cm=123,-56,8"), std::string::npos) << all;
  EXPECT_EQ(all.substr(all.size() - 3), "ok\n");
  char after[32];
  std::snprintf(after, sizeof after, "streams %.6f", firstAt);
  const std::string later = qxsim::simControlExecute(sim, after, &quit);
  // The given time is exclusive: the frame captured exactly then is left out and only the later
  // one is listed.
  EXPECT_EQ(later.find("beacons"), std::string::npos) << later;
  EXPECT_NE(later.find("position"), std::string::npos) << later;
  // The time of the last line, as printed, names the last frame: nothing after it.
  const std::string lastTime = later.substr(0, later.find(' '));
  // A reader can therefore pass the last time it saw and get only new frames; with none, the
  // answer is a bare ok.
  EXPECT_EQ(qxsim::simControlExecute(sim, "streams " + lastTime, &quit), "ok\n");
  EXPECT_EQ(qxsim::simControlExecute(sim, "streams soon", &quit), "error bad time\n");
}

TEST_F(StreamTest, ControlUartBusyHoldsTheBusyBitForItsTime) {
  bool quit = false;
  EXPECT_EQ(qxsim::simControlExecute(sim, "uartbusy 50", &quit), "ok\n");
  // A negative or missing time is refused and leaves the 50 ms set before in force, as the busy
  // check after the poll shows.
  EXPECT_EQ(qxsim::simControlExecute(sim, "uartbusy -1", &quit), "error bad time\n");
  EXPECT_EQ(qxsim::simControlExecute(sim, "uartbusy", &quit), "error bad time\n");
  // The firmware side sees the busy bit only through a status poll, so each change of it needs one
  // before the check.
  ASSERT_TRUE(pi2m_poll_status());
  EXPECT_TRUE(motherboard_uart_transmitting());
  streamedMobile();
  serialSendFrameAfterMapUpdate();
  EXPECT_TRUE(framesSent().empty());
  clock.advance(0.051);
  ASSERT_TRUE(pi2m_poll_status());
  EXPECT_FALSE(motherboard_uart_transmitting());
  // The frame held back by the busy UART is not lost: the first pass after the bit clears sends
  // it, without another map update.
  stream_serial_service();
  EXPECT_EQ(codesSent(), std::vector<uint16_t>{SDC_POSITION_CM});
}

TEST(StreamDecoder, CaptureWithBytesAfterItsFrameIsTorn) {
  // The leading byte is the length, and 9 agrees with the bytes that follow. The frame itself ends
  // after 8, so the extra 00 alone makes the capture torn. An empty capture has no length byte and
  // is torn as well.
  const Bytes capture = hexBytes("09 FF 47 12 00 01 00 A4 F3 00");
  EXPECT_EQ(qxsim::decodeStreamCapture(capture).kind, qxsim::StreamItemKind::Torn);
  EXPECT_EQ(qxsim::decodeStreamCapture(Bytes{}).kind, qxsim::StreamItemKind::Torn);
  const Bytes good = hexBytes("08 FF 47 12 00 01 00 A4 F3");
  EXPECT_EQ(qxsim::decodeStreamCapture(good).kind, qxsim::StreamItemKind::Frame);
}
