// The Android accessory packets byte for byte: state, versions, replies, error texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "main/android_codec.h"
#include "main/robot_utils.h"
#include "motors_fixture.h"

using namespace qxrobot;

namespace {

Bytes statePacket(const RobotStatus4Android& s) {
  uint8_t data[ANDROID_DATA_SIZE];
  androidStateData(s, data);
  Bytes out(ANDROID_PACKET_MAX);
  // androidBuildPacket() returns the length written, to which the vector is cut. A refused build
  // returns 0 and gives an empty vector, so check the size before taking bytes out of it.
  out.resize(androidBuildPacket(ANDROID_ID_STATE, data, sizeof data, out.data(), out.size()));
  return out;
}

// A 39-byte reply: id, flag byte and buttons, the rest zero, CRC at the end.
Bytes reply(uint16_t id, uint8_t flags, uint16_t buttons) {
  uint8_t data[32] = {flags, static_cast<uint8_t>(buttons & 0xFF), static_cast<uint8_t>(buttons >> 8)};
  Bytes out(ANDROID_REPLY_SIZE);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that return
  // void. 32 data bytes and 7 bytes of header and CRC make 39.
  EXPECT_EQ(androidBuildPacket(id, data, sizeof data, out.data(), out.size()), ANDROID_REPLY_SIZE);
  return out;
}

}  // namespace

TEST(AndroidCodec, AllZeroStateIsOne71BytePacket) {
  Bytes p = statePacket({});
  ASSERT_EQ(p.size(), 71u);
  // Start bytes FF 47, then the id 0x0031 with the low byte first, then the data length 0x40. With
  // 64 data bytes and 2 CRC bytes that is 5 + 64 + 2 = 71.
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 5), hexBytes("FF 47 31 00 40"));
  EXPECT_EQ(Bytes(p.begin() + 5, p.end() - 2), Bytes(64, 0));
  EXPECT_EQ(Bytes(p.end() - 2, p.end()), hexBytes("42 00"));
}

TEST(AndroidCodec, StateFieldsLittleEndianInOrder) {
  RobotStatus4Android s;
  s.vbat_mv = 74 * 100;
  s.xpos_mm = -12 * 10;
  Bytes p = statePacket(s);
  ASSERT_EQ(p.size(), 71u);
  // 7400 mV is 0x1CE8 and goes out as E8 1C; the unset current follows as 00 00; -120 mm is
  // 0xFFFFFF88, sent as 88 FF FF FF.
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 13), hexBytes("FF 47 31 00 40 E8 1C 00 00 88 FF FF FF"));
  EXPECT_EQ(Bytes(p.end() - 2, p.end()), hexBytes("A0 43"));

  RobotStatus4Android t;
  t.ibat_ma = 0x1234;
  t.ypos_mm = 0x01020304;
  t.left_odo_speed_mms = -2;
  t.right_odo_speed_mms = 0x0506;
  for (int i = 0; i < ANDROID_LIDARS; i++) t.lidars[i] = static_cast<uint16_t>(0x1000 * (i % 16) + i);
  p = statePacket(t);
  const uint8_t* d = p.data() + 5;
  EXPECT_EQ(get_uint16(d + 2), 0x1234);
  EXPECT_EQ(get_int32(d + 8), 0x01020304);
  EXPECT_EQ(get_int32(d + 12), 0);
  EXPECT_EQ(get_int16(d + 18), -2);
  EXPECT_EQ(get_int16(d + 20), 0x0506);
  for (int i = 0; i < ANDROID_LIDARS; i++) EXPECT_EQ(get_uint16(d + 22 + 2 * i), t.lidars[i]);
  EXPECT_EQ(Bytes(d + ANDROID_STATUS_SIZE, d + 64), Bytes(18, 0));
  // A CRC taken over a packet together with its own CRC bytes comes out as 0, so the whole packet
  // can be checked in one call.
  EXPECT_EQ(robot_crc16(p.data(), static_cast<uint16_t>(p.size())), 0);
}

TEST(AndroidCodec, PacketRefusesTooSmallBuffer) {
  uint8_t data[4] = {1, 2, 3, 4};
  uint8_t out[11];
  std::memset(out, 0xAA, sizeof out);
  // 4 data bytes need 4 + 7 = 11. With 10 the call returns 0 and must leave the buffer as it was.
  EXPECT_EQ(androidBuildPacket(50, data, 4, out, 10), 0u);
  EXPECT_EQ(out[0], 0xAA);
  EXPECT_EQ(androidBuildPacket(50, data, 4, out, 11), 11u);
}

TEST(AndroidCodec, VersionsDataTable) {
  struct Case {
    const char* name;
    AndroidVersionsInput in;
    const char* hex;  // the first 18 bytes; the rest stays zero
  };
  AndroidVersionsInput full;
  full.piCpuId = "ABCDEF12";
  full.odoCpuId = "0A1B2C";
  full.haveMainRadio = true;
  full.mainRadio[0] = 7, full.mainRadio[1] = 3, full.mainRadio[2] = 1;
  full.haveOtherRadio = true;
  full.otherRadio[0] = 9, full.otherRadio[1] = 4, full.otherRadio[2] = 2;
  AndroidVersionsInput onlyOther;
  onlyOther.piCpuId = "123";
  onlyOther.haveOtherRadio = true;
  onlyOther.otherRadio[0] = 5, onlyOther.otherRadio[1] = 6, onlyOther.otherRadio[2] = 7;
  // Each id takes 6 bytes: "ABCDEF12" is cut to ABCDEF and "123" is filled up with zeros. The main
  // radio has bytes 12 to 14 and the other radio 15 to 17, even when the main one is missing.
  const Case cases[] = {
      {"all", full, "41 42 43 44 45 46 30 41 31 42 32 43 07 03 01 09 04 02"},
      {"other only", onlyOther, "31 32 33 00 00 00 00 00 00 00 00 00 00 00 00 05 06 07"},
      {"nothing", AndroidVersionsInput{}, "18x00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t out[ANDROID_DATA_SIZE];
    // A non-zero fill, so a byte the call fails to write cannot pass for a zero.
    std::memset(out, 0xEE, sizeof out);
    androidVersionsData(c.in, out);
    EXPECT_EQ(Bytes(out, out + 18), hexBytes(c.hex));
    EXPECT_EQ(Bytes(out + 18, out + 64), Bytes(46, 0));
  }
}

TEST(AndroidCodec, ReplyTable) {
  struct Case {
    const char* name;
    Bytes bytes;
    AndroidReplyResult result;
    bool hasData;
    uint8_t acceptedBits;  // pi, odo, nimbets as bits 0..2
    uint16_t buttons;
  };
  Bytes badCrc = reply(65, 0x0F, 8);
  badCrc[20] ^= 1;
  Bytes otherStart = reply(65, 0x0F, 8);
  otherStart[1] = 0x48;
  // The CRC is made again over the first 37 of the 39 bytes, so the wrong start byte is the only
  // thing left to refuse.
  set_crc16(otherStart.data(), 37);
  Bytes shortReply = reply(65, 0x0F, 8);
  shortReply.pop_back();
  // Flag 0x08 by itself accepts nothing, yet its buttons still count. Id 66 is a good reply
  // without data, so its flags and buttons are ignored.
  const Case cases[] = {
      {"flags 0x0F", reply(65, 0x0F, 0x0008), AndroidReplyResult::good, true, 7, 0x0008},
      {"flags 0x07", reply(65, 0x07, 0x0220), AndroidReplyResult::good, true, 3, 0x0220},
      {"flags 0x08", reply(65, 0x08, 0x8002), AndroidReplyResult::good, true, 0, 0x8002},
      {"id 66", reply(66, 0x0F, 0x0008), AndroidReplyResult::good, false, 0, 0},
      {"bad crc", badCrc, AndroidReplyResult::crcFailed, false, 0, 0},
      {"other start", otherStart, AndroidReplyResult::notPacket, false, 0, 0},
      {"short", shortReply, AndroidReplyResult::badSize, false, 0, 0},
      {"empty", Bytes{}, AndroidReplyResult::badSize, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // data() of the empty row may be a null pointer, so the size has to be judged before a byte is
    // read.
    AndroidReply r = androidDecodeReply(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.hasData, c.hasData);
    EXPECT_EQ(r.data.piCpuIdAccepted, (c.acceptedBits & 1) != 0);
    EXPECT_EQ(r.data.odoCpuIdAccepted, (c.acceptedBits & 2) != 0);
    EXPECT_EQ(r.data.nimbetsStatusAccepted, (c.acceptedBits & 4) != 0);
    EXPECT_EQ(r.data.buttons, c.buttons);
  }
}

TEST(AndroidCodec, ErrorTexts) {
  EXPECT_STREQ(androidErrorText(-4), "Error: LIBUSB_ERROR_NO_DEVICE\nNo such device (it may have been disconnected).\n");
  EXPECT_STREQ(androidErrorText(-10), "Error:LIBUSB_ERROR_INTERRUPTED\nSystem call interrupted (perhaps due to signal).\n");
  EXPECT_STREQ(androidErrorText(-99), "Error: LIBUSB_ERROR_OTHER\nOther error.\n");
  for (int code : {0, -13, -98, 5}) EXPECT_STREQ(androidErrorText(code), "Error: unkown error\n");
  for (int code = -12; code <= -1; code++) EXPECT_NE(std::string(androidErrorText(code)), "Error: unkown error\n");
}
