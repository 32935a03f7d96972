// The entry of the host request protocol: golden request and answer bytes, the length
// rules, the answer suppression and the link's size limit.
#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "host_fixture.h"
#include "router/ulto_network.h"

namespace {

// A case's name as a test name.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& i) {
  // gtest accepts only letters, digits and underscores in a parameterised test name, so every
  // other character becomes an underscore: "bad CRC" runs as bad_CRC. Two names of one table must
  // still differ after this, because gtest refuses duplicates.
  std::string n = i.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

// The strings are tested through their first character, so an empty string and not a null pointer
// marks an absent answer or console line.
struct GoldenCase {
  const char* name;
  const char* request;
  const char* answer;   // "" = no answer on any road
  const char* console;  // a line the request must print, "" = none expected
};

// Requests and answers are whole frames with their CRC bytes, so the CRC order is pinned too. An
// error answer carries the function with its top bit set and then one code: 03 becomes 83, 05
// becomes 85. The first and fifth requests differ only in the last CRC byte, E5 against E4.
const GoldenCase kGolden[] = {
    {"bad CRC", "FF 03 00 FE 00 00 31 E5", "", "Incorrect CRC in modbus request 8 \r\n"},
    {"unknown function", "FF 05 00 00 00 00 D8 14", "FF 85 01 E2 A0", ""},
    {"unknown read code", "FF 03 77 77 00 00 FB BA", "FF 83 02 A1 01", ""},
    {"no such device", "42 03 00 FE 00 00 2A C9", "42 83 03 F0 E5", ""},
    {"modem versions", "FF 03 00 FE 00 00 31 E4", "FF 03 08 42 07 00 00 86 2E 01 00 19 C4", ""},
    {"device with unknown CPU id", "21 03 00 FE 00 00 23 5A", "21 83 03 00 FB", ""},
};

class GoldenTest : public HostProtoTest, public testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenTest, AnswersOverUsbExactly) {
  const GoldenCase& c = GetParam();
  // The device must exist for the unknown CPU id case: an address without a device gets error 3,
  // as 42 does, while this one gets error 0.
  ASSERT_NE(add(0x21), nullptr);  // all-zero CPU id
  const std::string out = send(MBRQ_USB, c.request);
  const auto answers = usbAnswers();
  if (*c.answer) {
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].answer, hexOf(c.answer));
  } else {
    EXPECT_TRUE(answers.empty());
  }
  // The request came by USB, so its answer must not show up on the other road as well.
  EXPECT_TRUE(rs485Answers().empty());
  if (*c.console) {
    EXPECT_NE(out.find(c.console), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(HostRequest, GoldenTest, testing::ValuesIn(kGolden),
                         caseName<GoldenCase>);

TEST_F(HostProtoTest, BufferedReadOfADeviceWithUnknownIdGivesItsVersionRecord) {
  Device* dev = add(0x21);
  ASSERT_NE(dev, nullptr);
  // The wire order differs from the field order. The values 4, 9, 2, 22, 1, 3 come back as 9, 4,
  // 2, 1, 134, 22, 3, 0: the first two change places, the fifth moves ahead of the constant 134,
  // and the fourth and sixth follow it.
  dev->version = DeviceVersion{4, 9, 2, 22, 1, 3};
  send(MBRQ_USB, "21 03 00 FE 02 00 22 3A");
  const auto answers = usbAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].answer, withCrc({0x21, 3, 8, 9, 4, 2, 1, 134, 22, 3, 0}));
  EXPECT_TRUE(requestFifoEmpty());  // mode 2 sends nothing by radio
}

TEST_F(HostProtoTest, AddressZeroReadsTheModemsOwnRecordAsADevice) {
  Device* own = router.getDevice(0);
  ASSERT_NE(own, nullptr);
  own->version = DeviceVersion{1, 2, 3, 46, 0, 1};
  // The answer repeats address 0, not the 0xFF by which the modem is addressed in other requests.
  send(MBRQ_USB, withCrc({0x00, 3, 0x00, 0xFE, 2, 0}));
  const auto answers = usbAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].answer, withCrc({0x00, 3, 8, 2, 1, 3, 0, 134, 46, 1, 0}));
}

// Frames that pass the CRC but not their layout.
struct LengthCase {
  const char* name;
  Bytes body;          // without CRC
  const char* answer;  // hex without CRC, "" = dropped with the console line
};

// The first two bodies are too short to parse and get only the console line. The refused ones get
// the function plus 0x80 and code 3: 16 gives 90, 17 gives 91 and 73 gives C9. The first three
// writes carry 8 data bytes after the count in byte 6, so 9 and 7 both miss. In the last one the
// count of 4 is right and the length is still refused.
const LengthCase kLengths[] = {
    {"read of 7 bytes", {0xFF, 3, 0x00, 0xFE, 0}, ""},
    {"user-device frame shorter than its data", {0xFF, 73, 0x00, 0x02, 3, 0xAA}, ""},
    {"write with n one too many", {0xFF, 16, 0x01, 0x12, 0, 0, 9, 0, 0, 0, 0, 0, 5, 0, 0}, "FF 90 03"},
    {"write with n one too few", {0xFF, 16, 0x01, 0x12, 0, 0, 7, 0, 0, 0, 0, 0, 5, 0, 0}, "FF 90 03"},
    {"no-reply write with bad n", {0xFF, 17, 0x01, 0x12, 0, 0, 9, 0, 0, 0, 0, 0, 5, 0, 0}, "FF 91 03"},
    {"user-device frame with extra bytes", {0xFF, 73, 0x00, 0x02, 0, 0xAA}, "FF C9 03"},
    {"write shorter than the row's length rule", {0xFF, 16, 0x01, 0x12, 0, 0, 4, 0, 0, 0, 5}, "FF 90 03"},
};

class LengthTest : public HostProtoTest, public testing::WithParamInterface<LengthCase> {};

TEST_P(LengthTest, IsDroppedOrRefusedAndChangesNothing) {
  const LengthCase& c = GetParam();
  const tsaveable_data_cflash before = saveable_data_cflash;
  // The removal has to succeed, which proves that a settings file was there. Its absence at the
  // end then means that the request did not write a new one.
  ASSERT_EQ(std::remove("settings.bin"), 0);
  const std::string out = send(MBRQ_USB, withCrc(c.body));
  const auto answers = usbAnswers();
  if (*c.answer) {
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].answer, withCrc(hexOf(c.answer)));
    EXPECT_EQ(out.find("Too short modbus request"), std::string::npos);
  } else {
    EXPECT_TRUE(answers.empty());
    // The printed length includes the CRC: a body of 5 bytes is reported as 7.
    EXPECT_NE(out.find("Too short modbus request " + std::to_string(c.body.size() + 2) + " \r\n"), std::string::npos)
        << out;
  }
  EXPECT_EQ(std::memcmp(&before, &saveable_data_cflash, sizeof before), 0);
  struct stat st;
  EXPECT_NE(stat("settings.bin", &st), 0);  // nothing saved
}

INSTANTIATE_TEST_SUITE_P(HostRequest, LengthTest, testing::ValuesIn(kLengths),
                         caseName<LengthCase>);

TEST_F(HostProtoTest, UserDeviceFrameOfItsOwnLengthGetsNoAnswerYet) {
  // Byte 4 says one data byte and one follows, so this frame passes the length check that refuses
  // its neighbours in the table above. The empty console output shows that it was not dropped as
  // too short either.
  const std::string out = send(MBRQ_USB, withCrc({0xFF, 73, 0x00, 0x02, 1, 0xAA}));
  EXPECT_EQ(answersSent(), 0u);
  EXPECT_EQ(out, "");
}

TEST_F(HostProtoTest, AStaleSuppressionCannotSwallowALaterAnswer) {
  // Left set by a request that ended without an answer.
  mb_slave_lock_broadcast_reply_once();
  // The lock was set before this request arrived, and the answer still goes out, so taking in a
  // new request has to clear an old lock.
  send(MBRQ_USB, withCrc({0x00, 3, 0x00, 0xFE, 2, 0}));
  EXPECT_EQ(usbAnswers().size(), 1u);
}

TEST_F(HostProtoTest, SuppressionDropsOneAnswerToAddressZeroOnly) {
  send(MBRQ_USB, withCrc({0x00, 3, 0x00, 0xFE, 2, 0}));  // answer now in the buffer, address 0
  ASSERT_EQ(usbAnswers().size(), 1u);
  mb_slave_lock_broadcast_reply_once();
  // The 13 bytes are the whole answer left in the buffer: address, function, length, 8 data bytes
  // and 2 CRC bytes. The lock swallows this sending, and the count stays at 1.
  mb_slave_start_sending(13);
  EXPECT_EQ(usbAnswers().size(), 1u);
  // The lock was used up by the dropped answer, so the same bytes now go out.
  mb_slave_start_sending(13);
  EXPECT_EQ(usbAnswers().size(), 2u);
  // Only the address byte changes. With 0x21 in front the lock has no effect, and the third answer
  // is sent although the lock was just set.
  mb_slave_buffer()[0] = 0x21;
  mb_slave_lock_broadcast_reply_once();
  mb_slave_start_sending(13);
  EXPECT_EQ(usbAnswers().size(), 3u);
}

TEST_F(HostProtoTest, TheLinkRefusesARequestOver255Bytes) {
  Bytes big(256, 0);
  big[0] = 0xFF;
  big[1] = 3;
  // Injecting only hands the request over; the poll below takes it in. The size it prints is 258
  // for these 256 bytes, so the count takes in two bytes besides the payload.
  ASSERT_TRUE(sim.injectHostRequest(MBRQ_USB, {}, big));
  const std::string out = quiet([] { pi2m_poll_status(); });
  EXPECT_NE(out.find("Bad external request size: 258 \r\n"), std::string::npos) << out;
  EXPECT_EQ(answersSent(), 0u);
}

TEST_F(HostProtoTest, ARequestThroughTheLinkIsAnsweredWithCommand20) {
  ASSERT_TRUE(sim.injectHostRequest(MBRQ_USB, {0x07}, hexOf("FF 03 00 FE 00 00 31 E4")));
  quiet([] { pi2m_poll_status(); });
  const auto answers = usbAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].answer, hexOf("FF 03 08 42 07 00 00 86 2E 01 00 19 C4"));
}

TEST_F(HostProtoTest, AnRs485AnswerOver248BytesIsNotSent) {
  Bytes reply(249, 0x55);
  // The limit is inclusive: 249 bytes return false, print the line and send nothing, while 248
  // bytes go out unchanged.
  std::string out = quiet([&] { EXPECT_FALSE(ulto_reply_rs485(reply.data(), 249)); });
  EXPECT_NE(out.find("RS485 reply too long: 249 \r\n"), std::string::npos) << out;
  EXPECT_TRUE(rs485Answers().empty());
  reply.resize(248);
  quiet([&] { EXPECT_TRUE(ulto_reply_rs485(reply.data(), 248)); });
  ASSERT_EQ(rs485Answers().size(), 1u);
  EXPECT_EQ(rs485Answers()[0].answer, reply);
}

}  // namespace
