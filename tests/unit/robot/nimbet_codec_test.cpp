// The beacon link's codec: goldens of every robot frame, the header table with its
// sizes, the payload minimums, the yaw and channel tables and the radio answers.
#include <gtest/gtest.h>

#include "nimbet/nimbet_codec.h"
#include "nimbet_frames.h"

using namespace qxrobot;

namespace {

// Feeds a whole frame; the result of its last byte, pending on every earlier one.
NimbetParser::Result feed(NimbetParser& p, const NimbetFrame& f) {
  // An empty frame gives pending, since no byte is pushed.
  NimbetParser::Result r = NimbetParser::Result::pending;
  for (size_t i = 0; i < f.size(); i++) {
    r = p.push(f[i]);
    // The last byte is left out of the check, as its result is what the caller judges.
    if (i + 1 < f.size()) {
      EXPECT_EQ(r, NimbetParser::Result::pending) << "byte " << i;
    }
  }
  return r;
}

}  // namespace

TEST(NimbetCodec, RobotFrameGoldens) {
  // The code goes low byte first, so 513 = 0x0201 becomes 01 02. The last two bytes are the CRC,
  // also low byte first.
  EXPECT_EQ(nimbetBuildConfirmation(513), nimbetHex("00 4A 01 02 A1 A3"));
  EXPECT_EQ(nimbetBuildConfirmation(515), nimbetHex("00 4A 03 02 A0 C3"));
  // Code 516 carries a two-byte line checksum, here 0, between the code and the CRC.
  EXPECT_EQ(nimbetBuildFileLineConfirmation(0), nimbetHex("00 4A 04 02 00 00 39 25"));
  EXPECT_EQ(nimbetBuildRegisterRead(NIMBET_REQ_RADIO_CHIP), nimbetHex("FF 03 02 01 00 00 00 6C"));
  EXPECT_EQ(nimbetBuildRegisterRead(NIMBET_REQ_CONTROL), nimbetHex("FF 03 01 12 00 00 F1 ED"));
}

TEST(NimbetCodec, ReadReplyAndUserDataCarryTheirSize) {
  const uint8_t data[] = {0x01, 0x31, 0xAA};
  NimbetBytes r = nimbetBuildReadReply(515, data, 3);
  // The 7 extra bytes are the five of the header, up to and including the size, and the two of the
  // CRC.
  ASSERT_EQ(r.size(), 3u + 7u);
  EXPECT_EQ(NimbetFrame(r.begin(), r.begin() + 8), nimbetHex("00 49 03 02 03 01 31 AA"));
  // Running the CRC over a frame with its own CRC appended gives 0, so the check needs no separate
  // expected value.
  EXPECT_EQ(robot_crc16(r.data(), static_cast<uint16_t>(r.size())), 0);
  NimbetBytes u = nimbetBuildUserData(data, 2);
  // User data has the same layout as a read reply, with the fixed code 0x0200.
  EXPECT_EQ(NimbetFrame(u.begin(), u.begin() + 7), nimbetHex("00 49 00 02 02 01 31"));
  EXPECT_EQ(u.size(), 9u);
  EXPECT_EQ(robot_crc16(u.data(), static_cast<uint16_t>(u.size())), 0);
}

TEST(NimbetCodec, HeaderSizesTable) {
  struct Case {
    uint8_t type;
    uint16_t code;
    uint8_t size;
    bool accepted;
  };
  // Some codes take one exact size and others a range: code 17 takes 22 but not 29, while code 129
  // takes 24 up to 248. The type matters too, as 513 passes with 0x4A but not with 0x49 or 0x47.
  const Case cases[] = {
      {0x47, 1, 16, true},    {0x47, 1, 23, false},   {0x47, 17, 22, true},   {0x47, 17, 29, false},
      {0x47, 129, 24, true},  {0x47, 129, 30, true},  {0x47, 129, 248, true}, {0x47, 129, 249, false},
      {0x47, 2, 0, true},     {0x47, 18, 200, true},  {0x47, 3, 32, true},    {0x47, 3, 31, false},
      {0x47, 4, 32, true},    {0x47, 5, 42, true},    {0x47, 5, 41, false},   {0x47, 6, 16, false},
      {0x4A, 513, 248, true}, {0x4A, 513, 255, false}, {0x4A, 515, 32, true}, {0x4A, 515, 33, false},
      {0x4A, 516, 43, true},  {0x4A, 4240, 16, true}, {0x4A, 4242, 15, false}, {0x49, 515, 1, true},
      {0x49, 515, 33, false}, {0x49, 516, 3, true},   {0x49, 513, 3, false},  {0x47, 513, 3, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nimbetSizeAccepted(c.type, c.code, c.size), c.accepted)
        << int(c.type) << " " << c.code << " " << int(c.size);
}

TEST(NimbetCodec, ParserTakesAGoodFrameAndReportsABadCrc) {
  NimbetParser p;
  NimbetFrame f = nimbetFrame(0x47, 17, position17(5, 1, 2, 3, 0, 12, 0));
  ASSERT_EQ(feed(p, f), NimbetParser::Result::good);
  EXPECT_EQ(p.type(), 0x47);
  EXPECT_EQ(p.code(), 17);
  EXPECT_EQ(p.payloadSize(), 22);
  // 5 header bytes + 22 payload bytes + 2 CRC bytes = 29.
  EXPECT_EQ(p.count(), 29u);
  EXPECT_EQ(p.payload()[17], 12);
  // Index 10 is payload byte 5, inside x, so the header stays valid and only the CRC can reveal
  // the change.
  f[10] ^= 1;
  // The same parser takes a new frame straight after a finished one, without a reset in between.
  EXPECT_EQ(feed(p, f), NimbetParser::Result::crcError);
  // The count is kept after a bad CRC, so a caller can still tell how long the refused frame was.
  EXPECT_EQ(p.count(), 29u);
}

TEST(NimbetCodec, RefusedHeaderBytesRestartTheSearch) {
  NimbetParser p;
  // A velocity-carrying code 1 header is refused at its size byte; its bytes are not frames.
  NimbetFrame withVelocity = nimbetFrame(0x47, 1, NimbetFrame(23, 0));
  for (uint8_t b : withVelocity) EXPECT_EQ(p.push(b), NimbetParser::Result::pending);
  // 0xFF 0xFF: the second 0xFF is refused as a type and not taken as a new start.
  NimbetFrame good = nimbetFrame(0x4A, 515, nimbetHex("0A 00"));
  NimbetFrame doubled = {0xFF};
  doubled.insert(doubled.end(), good.begin(), good.end());
  // Both FF bytes are used up, so the rest of this frame has no start byte and the frame is lost.
  // The next complete frame is then read normally.
  EXPECT_EQ(feed(p, doubled), NimbetParser::Result::pending);
  EXPECT_EQ(feed(p, good), NimbetParser::Result::good);
}

TEST(NimbetCodec, OversizeHeaderIsRefusedAtItsSizeByte) {
  NimbetParser p;
  // 81 00 is code 129, whose largest accepted size is 248.
  for (uint8_t b : nimbetHex("FF 47 81 00")) p.push(b);
  EXPECT_EQ(p.count(), 4u);
  p.push(249);
  // A count of 0 shows that the header was dropped at once, before any payload byte was stored.
  EXPECT_EQ(p.count(), 0u);
}

TEST(NimbetCodec, PositionCodesInMillimetres) {
  NimbetPositionFrame pos;
  ASSERT_TRUE(nimbetDecodePosition(17, position17(77, -1500, 2500, 300, 0x01, 12, 450).data(), 22, pos));
  EXPECT_EQ(pos.x, -1500);
  EXPECT_EQ(pos.y, 2500);
  EXPECT_EQ(pos.z, 300);
  EXPECT_EQ(pos.flags, 1);
  EXPECT_EQ(pos.address, 12);
  EXPECT_EQ(pos.orientation, 450);
  EXPECT_EQ(pos.timestamp, 77);
  EXPECT_FALSE(pos.realTime);
  EXPECT_TRUE(pos.highResolution);

  // Code 1 sends 16-bit centimetres, which are turned into millimetres: -12 becomes -120 and 7
  // becomes 70. Its address is at byte 11, not 17.
  NimbetFrame cm(16, 0);
  putLe(cm, 0, 9, 4);
  putLe(cm, 4, static_cast<uint16_t>(-12), 2);
  putLe(cm, 8, 7, 2);
  cm[11] = 4;
  ASSERT_TRUE(nimbetDecodePosition(1, cm.data(), cm.size(), pos));
  EXPECT_EQ(pos.x, -120);
  EXPECT_EQ(pos.z, 70);
  EXPECT_EQ(pos.address, 4);
  // The record still holds the code 17 result, so this proves that the flag is cleared and not
  // merely left unset.
  EXPECT_FALSE(pos.highResolution);

  NimbetFrame global(24, 0);
  // The value needs more than 32 bits, so a timestamp cut to four bytes would fail.
  putLe(global, 0, 0x123456789ull, 8);
  putLe(global, 8, 4321, 4);
  global[21] = 33;
  ASSERT_TRUE(nimbetDecodePosition(129, global.data(), global.size(), pos));
  EXPECT_EQ(pos.timestamp, 0x123456789ll);
  EXPECT_TRUE(pos.realTime);
  EXPECT_EQ(pos.x, 4321);
  EXPECT_EQ(pos.address, 33);
}

TEST(NimbetCodec, PayloadsBelowTheirMinimumChangeNothing) {
  struct Case {
    uint16_t code;
    size_t minimum;
  };
  const Case cases[] = {{129, 24}, {131, 32}, {132, 35}, {133, 42}, {2, 1}, {18, 1}};
  // Filled with a non-zero byte, so that a field written in spite of the refusal would show up as
  // changed.
  const NimbetFrame junk(64, 0x5A);
  for (const Case& c : cases) {
    NimbetPositionFrame pos;
    RawIMUValue imu;
    RawDistances dist;
    FusionIMUValue fusion;
    StationaryBeaconsPositions st;
    const size_t shortSize = c.minimum - 1;
    // The code is offered to the decoders in turn; with one byte missing, none may accept it or
    // touch its record.
    bool any = nimbetDecodePosition(c.code, junk.data(), shortSize, pos) ||
               nimbetDecodeRawImu(c.code, junk.data(), shortSize, imu) ||
               nimbetDecodeDistances(c.code, junk.data(), shortSize, dist) ||
               nimbetDecodeFusionImu(c.code, junk.data(), shortSize, fusion) ||
               nimbetDecodeStationary(c.code, junk.data(), shortSize, st);
    EXPECT_FALSE(any) << c.code;
    EXPECT_EQ(pos.x, 0);
    EXPECT_FALSE(imu.updated || dist.updated || fusion.updated || st.updated);
    // At the minimum the frame decodes (stationary codes need a matching count).
    NimbetFrame at(c.minimum, 0x5A);
    // 0x5A as a beacon count would call for far more data than one byte. A count of 0 matches a
    // payload that holds only the count.
    if (c.code == 2 || c.code == 18) at[0] = 0;
    any = nimbetDecodePosition(c.code, at.data(), at.size(), pos) ||
          nimbetDecodeRawImu(c.code, at.data(), at.size(), imu) ||
          nimbetDecodeDistances(c.code, at.data(), at.size(), dist) ||
          nimbetDecodeFusionImu(c.code, at.data(), at.size(), fusion) ||
          nimbetDecodeStationary(c.code, at.data(), at.size(), st);
    EXPECT_TRUE(any) << c.code;
  }
}

TEST(NimbetCodec, StationaryBeaconsNeedTheirCountsSizeAndKeep29) {
  StationaryBeaconsPositions st;
  // One count byte and 8 bytes per beacon, 1 + 2 * 8 = 17. Coordinates are in centimetres, so 20
  // gives y = 200 and FF FF, which is -1, gives x = -10.
  NimbetFrame two = {2, 5, 10, 0, 20, 0, 30, 0, 0, 6, 0xFF, 0xFF, 0, 0, 0, 0, 0};
  EXPECT_FALSE(nimbetDecodeStationary(2, two.data(), two.size() - 1, st));
  ASSERT_TRUE(nimbetDecodeStationary(2, two.data(), two.size(), st));
  ASSERT_EQ(st.numBeacons, 2);
  EXPECT_EQ(st.beacons[0].address, 5);
  EXPECT_EQ(st.beacons[0].y, 200);
  EXPECT_EQ(st.beacons[1].x, -10);
  // 30 distinct beacons in mm: the first 29 are kept, the same address updates in place.
  NimbetFrame many(1 + 14 * 30, 0);
  many[0] = 30;
  for (size_t i = 0; i < 30; i++) {
    many[1 + 14 * i] = static_cast<uint8_t>(100 + i);
    putLe(many, 2 + 14 * i, 1000 + i, 4);
  }
  // The list already holds addresses 5 and 6, so new ones start at index 2 and 27 of the 30 fit.
  // The frame is still accepted although the list is full.
  ASSERT_TRUE(nimbetDecodeStationary(18, many.data(), many.size(), st));
  EXPECT_EQ(st.numBeacons, 29);
  EXPECT_EQ(st.beacons[2].address, 100);
  EXPECT_EQ(st.beacons[2].x, 1000);
  EXPECT_TRUE(st.beacons[2].highResolution);
  // Address 5 is already known, so it is updated even in a full list: 10 27 00 00 is 0x2710, or
  // 10000 mm.
  NimbetFrame again = {1, 5, 0x10, 0x27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(nimbetDecodeStationary(18, again.data(), again.size(), st));
  EXPECT_EQ(st.numBeacons, 29);
  EXPECT_EQ(st.beacons[0].x, 10000);
}

TEST(NimbetCodec, YawTable) {
  struct Case {
    int16_t qw, qx, qy, qz;
    uint16_t decidegrees;
  };
  // Quaternion parts are scaled by 10000, so 7071 is about 0.7071. A negative yaw is wrapped to a
  // positive one: a quarter turn the other way gives 2701 tenths, not -900.
  const Case cases[] = {{0, 0, 5000, 5000, 900}, {7071, 0, 0, -7071, 2701}, {10000, 0, 0, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(nimbetYawDecidegrees(nimbetYawDegrees(c.qw, c.qx, c.qy, c.qz)), c.decidegrees)
        << c.qw << " " << c.qz;
  FusionIMUValue f;
  ASSERT_TRUE(nimbetDecodeFusionImu(5, fusion5(7071, 0, 0, 7071, 9).data(), 42, f));
  EXPECT_NEAR(f.angleYaw, 90.0f, 0.01f);
  EXPECT_EQ(f.ultrasoundImuYawMismatch, 9);
  EXPECT_EQ(f.qz, 7071);
}

TEST(NimbetCodec, ChannelTable) {
  struct Case {
    uint8_t band, raw, channel;
  };
  // A raw value that has no mapping in its band comes back unchanged: in band 4, 36 becomes 7
  // while 37 stays 37.
  const Case cases[] = {{4, 36, 7}, {4, 0, 0}, {4, 48, 10}, {4, 37, 37}, {1, 50, 50}, {1, 61, 2},
                        {2, 63, 3}, {3, 9, 9},  {5, 0x35, 3}, {6, 44, 44}};
  for (const Case& c : cases)
    EXPECT_EQ(nimbetChannelFromRaw(c.band, c.raw), c.channel) << int(c.band) << " " << int(c.raw);
}

TEST(NimbetCodec, RadioAnswers) {
  NimbetRadioChip chip;
  // Bytes 3 and 4 tell the chips apart, and A6 or A7 decides where the fields are read. Both
  // layouts are filled with different values: address 12 and channel 36 from bytes 5 and 50, or 99
  // and 98 from bytes 12 and 13.
  NimbetFrame cc1200 = radioAnswer(53, {{3, 0x49}, {4, 0xA6}, {5, 12}, {50, 36}, {12, 99}, {13, 98}});
  ASSERT_EQ(nimbetParseRadioChipAnswer(cc1200.data(), cc1200.size(), chip), NimbetAnswerResult::ok);
  EXPECT_TRUE(chip.cc1200);
  EXPECT_EQ(chip.address, 12);
  EXPECT_EQ(chip.rawChannel, 36);
  NimbetFrame cc1101 = radioAnswer(53, {{3, 0x49}, {4, 0xA7}, {5, 12}, {50, 36}, {12, 99}, {13, 98}});
  ASSERT_EQ(nimbetParseRadioChipAnswer(cc1101.data(), cc1101.size(), chip), NimbetAnswerResult::ok);
  EXPECT_FALSE(chip.cc1200);
  EXPECT_EQ(chip.address, 99);
  EXPECT_EQ(chip.rawChannel, 98);
  EXPECT_EQ(nimbetParseRadioChipAnswer(cc1200.data(), 52, chip), NimbetAnswerResult::wrongSize);
  // Byte 20 holds none of the decoded fields, so only the CRC can catch this change.
  cc1200[20] ^= 0x10;
  EXPECT_EQ(nimbetParseRadioChipAnswer(cc1200.data(), cc1200.size(), chip), NimbetAnswerResult::wrongCrc);

  uint8_t band = 0;
  // The band sits above the low three bits: 4 << 3 | 5 = 37, and 37 >> 3 = 4. The 5 checks that
  // the lower bits are ignored.
  NimbetFrame control = radioAnswer(13, {{6, 4 << 3 | 5}});
  ASSERT_EQ(nimbetParseControlAnswer(control.data(), control.size(), band), NimbetAnswerResult::ok);
  EXPECT_EQ(band, 4);
  EXPECT_EQ(nimbetParseControlAnswer(control.data(), 12, band), NimbetAnswerResult::wrongSize);
  // The flipped bit would turn the band into 5. After the CRC error the caller's value must still
  // be the 0 set below.
  control[6] ^= 0x08;
  band = 0;
  EXPECT_EQ(nimbetParseControlAnswer(control.data(), control.size(), band), NimbetAnswerResult::wrongCrc);
  EXPECT_EQ(band, 0);
}
