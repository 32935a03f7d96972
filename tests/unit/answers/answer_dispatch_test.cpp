// Result codes of the answer dispatcher and the size refusals of each handler.
#include "unit/answers/answers_fixture.h"

namespace {

struct DispatchCase {
  const char* name;
  Bytes frame;
  uint8_t result;
};

class DispatchTest : public AnswersTest {};

// Only kBeacon is listed, so the first three rows fail on their sender. answerFrame adds four
// bytes to the payload: two payload bytes make the 6-byte frequency shift, three make 7. In the
// user payload rows the size is at byte 3 and the data starts at byte 4; size 3 ends at byte 6,
// just before the CRC, while size 4 would take in a CRC byte.
TEST_F(DispatchTest, ResultCodesOfInjectedFrames) {
  add(kBeacon);
  const std::vector<DispatchCase> cases = {
      {"unknown sender", answerFrame(99, 93, {0, 0}), MBA_NOT_LISTED},
      {"sender 0 (the modem's own record)", answerFrame(0, 93, {0, 0}), MBA_NOT_LISTED},
      {"sender 255", answerFrame(255, 93, {0, 0}), MBA_NOT_LISTED},
      {"device error bit", answerFrame(kBeacon, 0x83, {0, 0}), MBA_DEVICE_ERROR},
      {"function not used", answerFrame(kBeacon, 70, {0, 0}), MBA_NOT_APPLICABLE},
      {"frequency shift of 6 bytes", answerFrame(kBeacon, 93, {0, 0}), MBA_PROCESSED},
      {"frequency shift of 7 bytes", answerFrame(kBeacon, 93, {0, 0, 0}), MBA_REFUSED},
      {"shorter than address, function and CRC", Bytes{kBeacon, 93, 0}, MBA_REFUSED},
      {"user payload within the frame", answerFrame(kBeacon, 116, {0, 3, 1, 2, 3}), MBA_PROCESSED},
      {"user payload size byte past the CRC", answerFrame(kBeacon, 116, {0, 4, 1, 2, 3}), MBA_REFUSED},
      {"user payload without its size byte", answerFrame(kBeacon, 116, {0}), MBA_REFUSED},
      {"firmware status with its mask", answerFrame(kBeacon, 119, {0, 0, 1, 2, 3, 4}), MBA_PROCESSED},
      {"firmware status cut short", answerFrame(kBeacon, 119, {0, 0, 1, 2, 3}), MBA_REFUSED},
      {"internal payload without sub-code", answerFrame(kBeacon, 117, {}), MBA_REFUSED},
  };
  for (const DispatchCase& c : cases) EXPECT_EQ(inject(c.frame), c.result) << c.name;
}

// 0x83 is the read function 3 with the top bit set. Such an answer ends the pending request but
// leaves the radio-fail flag up; a regular answer clears it.
TEST_F(DispatchTest, ErrorAnswerAndFailureFlagHandling) {
  Device* dev = add(kBeacon);
  dev->setDeviceFlag(DEV_FLAG_RADIO_FAIL, true);
  awaitRead(kBeacon, 0x1000);
  EXPECT_EQ(inject(answerFrame(kBeacon, 0x83, {0})), MBA_DEVICE_ERROR);
  EXPECT_EQ(mb_master_processing_request, MB_NO_REQUEST);
  EXPECT_TRUE(dev->getDeviceFlag(DEV_FLAG_RADIO_FAIL)) << "an error answer is not looked at further";
  // The error answer ended the first request, so the read has to be set pending again.
  awaitRead(kBeacon, 0x1000);
  EXPECT_EQ(inject(readAnswer(kBeacon, {}, 6)), MBA_PROCESSED);
  EXPECT_FALSE(dev->getDeviceFlag(DEV_FLAG_RADIO_FAIL));
}

// A pending request belongs to one address. The frame from 30 is processed in full without ending
// it, while a frame from kBeacon does end it, even though function 93 is not a read answer.
TEST_F(DispatchTest, AnotherDevicesFrameLeavesTheRequestPending) {
  add(kBeacon);
  add(30);
  awaitRead(kBeacon, 0xFE00);
  EXPECT_EQ(inject(answerFrame(30, 93, {0, 0})), MBA_PROCESSED);
  EXPECT_EQ(mb_master_processing_request, 0xFE00);
  EXPECT_EQ(inject(answerFrame(kBeacon, 93, {0, 0})), MBA_PROCESSED);
  EXPECT_EQ(mb_master_processing_request, MB_NO_REQUEST);
}

// Covers the path that takes the frame from the global receive buffer. The bytes stay the same and
// only the stated size changes: 6 fits function 93, 7 is too long for it, and 1 cannot hold even
// the address and function.
TEST_F(DispatchTest, ReceiveBufferIsReadWithItsSize) {
  add(kBeacon);
  const Bytes f = answerFrame(kBeacon, 93, {0, 0});
  std::copy(f.begin(), f.end(), motherboard_cc1101_received_data);
  cc1101_protocol_received_size = static_cast<uint16_t>(f.size());
  EXPECT_EQ(mb_master_process_received_answer(kBeacon), MBA_PROCESSED);
  cc1101_protocol_received_size = static_cast<uint16_t>(f.size() + 1);
  EXPECT_EQ(mb_master_process_received_answer(kBeacon), MBA_REFUSED);
  cc1101_protocol_received_size = 1;
  EXPECT_EQ(mb_master_process_received_answer(kBeacon), MBA_REFUSED);
  // Leaves the shared receive buffer marked empty for whatever runs next.
  cc1101_protocol_received_size = 0;
}

// The byte is a signed count of half dB, lowered by 74: 0x80 is -128, so -64 - 74 = -138. Odd
// values round toward zero: 0xFF is -1, which gives 0 - 74 = -74, and 0x81 is -127, which gives
// -63 - 74 = -137.
TEST(RssiTest, ByteToDbm) {
  const std::vector<std::pair<uint8_t, int16_t>> cases = {
      {0x80, -138}, {0xFF, -74}, {0x7F, -11}, {0x00, -74}, {0x03, -73}, {0x81, -137}};
  for (const auto& c : cases) EXPECT_EQ(cc1101_get_rssi_db(c.first), c.second) << int(c.first);
}

}  // namespace
