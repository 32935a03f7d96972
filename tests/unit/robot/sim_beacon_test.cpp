// The simulated beacon read with the robot's own codec: its stream frames decode to what
// was set, its register-read answers to its radio settings (faults give the robot's
// failure cases), the robot's frames are split and captured, the stream keeps its period
// and goes quiet around an answer, and a refused command changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nimbet/nimbet_codec.h"
#include "nimbet_frames.h"
#include "sim/robot/sim_beacon.h"

using namespace qxrobot;
using qxsim::BeaconBytes;
using qxsim::SimBeacon;

namespace {

// Every good frame the robot's parser finds in the bytes, and how many CRC errors.
struct Parsed {
  // payloads[i] and codes[i] belong to the same frame; both grow together in parse.
  std::vector<NimbetFrame> payloads;
  std::vector<uint16_t> codes;
  int crcErrors = 0;
};

// Feeds the bytes one at a time, as a serial line would deliver them. A frame is recorded on the
// byte that completes it, and its payload is copied before the next push. A frame still unfinished
// at the end leaves no trace, neither in codes nor in crcErrors.
Parsed parse(const BeaconBytes& bytes) {
  Parsed out;
  NimbetParser p;
  for (uint8_t b : bytes) {
    const NimbetParser::Result r = p.push(b);
    if (r == NimbetParser::Result::crcError) out.crcErrors++;
    if (r != NimbetParser::Result::good) continue;
    out.codes.push_back(p.code());
    out.payloads.emplace_back(p.payload(), p.payload() + p.payloadSize());
  }
  return out;
}

// Runs one control command at time now and returns its text answer. Bytes the command puts on the
// line go to out; without out they land in a local buffer and are dropped, so execute always gets
// a valid pointer.
std::string run(SimBeacon& b, const std::string& command, BeaconBytes* out = nullptr, double now = 0) {
  BeaconBytes ignored;
  return b.execute(command, now, out ? out : &ignored);
}

// Builds the request with the robot's own codec and hands it over in a single read. The result is
// the raw answer frame, empty when the beacon does not answer.
BeaconBytes registerAnswer(SimBeacon& b, uint16_t code, double now = 0) {
  const NimbetBytes rq = nimbetBuildRegisterRead(code);
  return b.receive(rq.data(), rq.size(), now);
}

}  // namespace

TEST(SimBeaconTest, PositionFramesDecodeToTheSetPositionInEachCode) {
  struct Case {
    const char* command;
    uint16_t code;
    int32_t x, y, z;  // as the robot reads them, mm
    bool highResolution;
  };
  const Case cases[] = {
      {"position 1234 -5678 901 17", 17, 1234, -5678, 901, true},
      {"position 1234 -5678 901 129", 129, 1234, -5678, 901, true},
      {"position 1234 -5678 901 1", 1, 1230, -5670, 900, false},  // centimetres on the line
  };
  // Code 1 carries whole centimetres, cut toward zero: -5678 mm is sent as -567 and read back as
  // -5670, not -5680. Codes 17 and 129 keep millimetres, and only 129 sets realTime.
  for (const Case& c : cases) {
    // A fresh beacon for each case, so no position or radio setting carries over from the case
    // before.
    SimBeacon b;
    run(b, "radio 12 cc1200 4 36");
    ASSERT_EQ(run(b, c.command), "ok\n") << c.command;
    const Parsed got = parse(b.positionFrame(1.0));
    ASSERT_EQ(got.codes, std::vector<uint16_t>{c.code}) << c.command;
    NimbetPositionFrame f;
    ASSERT_TRUE(nimbetDecodePosition(c.code, got.payloads[0].data(), got.payloads[0].size(), f)) << c.command;
    EXPECT_EQ(f.x, c.x) << c.command;
    EXPECT_EQ(f.y, c.y) << c.command;
    EXPECT_EQ(f.z, c.z) << c.command;
    EXPECT_EQ(f.address, 12) << c.command;
    EXPECT_EQ(f.flags & 0x41, 0) << c.command;  // a good position, not one to ignore
    EXPECT_EQ(f.highResolution, c.highResolution) << c.command;
    EXPECT_EQ(f.realTime, c.code == 129) << c.command;
  }
}

TEST(SimBeaconTest, FusedImuFramesCarryTheQuaternionTheRobotTurnsIntoYaw) {
  struct Case {
    const char* quaternion;
    // Tenths of a degree, compared exactly: 900 is 90.0 degrees and 2701 is 270.1.
    uint16_t decidegrees;
  };
  const Case cases[] = {{"quaternion 0 0 5000 5000", 900}, {"quaternion 7071 0 0 -7071", 2701}};
  for (const Case& c : cases) {
    SimBeacon b;
    ASSERT_EQ(run(b, c.quaternion), "ok\n");
    const Parsed got = parse(b.imuFrame(0.5));
    ASSERT_EQ(got.codes, std::vector<uint16_t>{5});
    FusionIMUValue imu{};
    ASSERT_TRUE(nimbetDecodeFusionImu(5, got.payloads[0].data(), got.payloads[0].size(), imu));
    // The decoder leaves the yaw in imu.angleYaw, and the codec's own conversion makes the tenths,
    // so the test covers the path from command to final angle.
    EXPECT_EQ(nimbetYawDecidegrees(imu.angleYaw), c.decidegrees) << c.quaternion;
  }
}

TEST(SimBeaconTest, RegisterReadsAreAnsweredWithTheRadioSettingsOfEitherChip) {
  struct Case {
    const char* radio;
    bool cc1200;
    uint8_t address, band, raw, channel;
  };
  const Case cases[] = {{"radio 12 cc1200 4 36", true, 12, 4, 36, 7},
                        {"radio 7 cc1101 1 50", false, 7, 1, 50, 50},
                        {"radio 200 cc1200 5 53", true, 200, 5, 0x35, 3}};
  for (const Case& c : cases) {
    SimBeacon b;
    ASSERT_EQ(run(b, c.radio), "ok\n");
    // The settings come in two answers. The chip answer gives chip type, address and raw channel;
    // the control answer gives the band. The channel needs both, because the raw number means
    // different things per band: 36 in band 4 is channel 7, 53 in band 5 is channel 3, and 50 in
    // band 1 stays 50.
    const BeaconBytes chipAnswer = registerAnswer(b, NIMBET_REQ_RADIO_CHIP);
    NimbetRadioChip chip;
    ASSERT_EQ(nimbetParseRadioChipAnswer(chipAnswer.data(), chipAnswer.size(), chip), NimbetAnswerResult::ok)
        << c.radio;
    EXPECT_EQ(chip.cc1200, c.cc1200) << c.radio;
    EXPECT_EQ(chip.address, c.address) << c.radio;
    const BeaconBytes control = registerAnswer(b, NIMBET_REQ_CONTROL);
    uint8_t band = 0;
    ASSERT_EQ(nimbetParseControlAnswer(control.data(), control.size(), band), NimbetAnswerResult::ok);
    EXPECT_EQ(band, c.band) << c.radio;
    EXPECT_EQ(nimbetChannelFromRaw(band, chip.rawChannel), c.channel) << c.radio;
    // Each of the two register reads counts as one answer sent.
    EXPECT_EQ(b.answersSent(), 2);
  }
}

TEST(SimBeaconTest, AnswerFaultsGiveTheRobotsFailureCases) {
  struct Case {
    const char* fault;
    NimbetAnswerResult result;
    size_t size;
    uint8_t address;
  };
  // A whole chip answer is 53 bytes. The size fault makes it 52, while the CRC fault keeps the
  // length, so the two failures stay distinct. Address 0 is not a parse failure: the answer is
  // good and simply reports 0.
  const Case cases[] = {{"fault answersize", NimbetAnswerResult::wrongSize, 52, 12},
                        {"fault answercrc", NimbetAnswerResult::wrongCrc, 53, 12},
                        {"fault address0", NimbetAnswerResult::ok, 53, 0},
                        {"fault none", NimbetAnswerResult::ok, 53, 12}};
  for (const Case& c : cases) {
    SimBeacon b;
    ASSERT_EQ(run(b, c.fault), "ok\n");
    const BeaconBytes a = registerAnswer(b, NIMBET_REQ_RADIO_CHIP);
    EXPECT_EQ(a.size(), c.size) << c.fault;
    NimbetRadioChip chip;
    EXPECT_EQ(nimbetParseRadioChipAnswer(a.data(), a.size(), chip), c.result) << c.fault;
    // chip is declared without values, so its address is read only when the parser reports ok.
    if (c.result == NimbetAnswerResult::ok) {
      EXPECT_EQ(chip.address, c.address) << c.fault;
    }
  }
  SimBeacon silent;
  ASSERT_EQ(run(silent, "fault silence"), "ok\n");
  // Silence is stronger than a damaged answer: no bytes at all come back, and answersSent does not
  // count the request.
  EXPECT_TRUE(registerAnswer(silent, NIMBET_REQ_RADIO_CHIP).empty());
  EXPECT_EQ(silent.answersSent(), 0);
}

TEST(SimBeaconTest, RobotFramesAreSplitAndCapturedAcrossReads) {
  SimBeacon b;
  const uint8_t user[] = {0x01, 0x31, 0x20};
  std::vector<NimbetBytes> frames = {nimbetBuildConfirmation(515), nimbetBuildFileLineConfirmation(0x1234),
                                     nimbetBuildUserData(user, 3), nimbetBuildRegisterRead(0x0301)};
  BeaconBytes all;
  for (const NimbetBytes& f : frames) all.insert(all.end(), f.begin(), f.end());
  all.insert(all.begin(), 0x55);  // a byte that starts no frame
  // Fed in two pieces cut inside the user-data frame: nothing is captured twice or lost.
  const size_t cut = 1 + 6 + 8 + 3;
  // The first piece is 18 bytes: the stray 0x55, the 6-byte confirmation, the 8-byte file-line
  // confirmation and 3 bytes of the user-data frame. The beacon has to keep those 3 until the next
  // read.
  EXPECT_TRUE(b.receive(all.data(), cut, 1.0).empty());
  EXPECT_TRUE(b.receive(all.data() + cut, all.size() - cut, 2.0).empty());  // 0x0301 is not answered
  // The stray byte is a capture of its own at index 0, which moves each frame up by one.
  ASSERT_EQ(b.captures().size(), frames.size() + 1);
  EXPECT_EQ(b.captures()[0].bytes, BeaconBytes{0x55});
  for (size_t i = 0; i < frames.size(); i++) EXPECT_EQ(b.captures()[i + 1].bytes, frames[i]) << i;
  // Index 3 is the user-data frame that was cut. It carries the time of the read that completed
  // it, 2.0, not of the read that began it.
  EXPECT_DOUBLE_EQ(b.captures()[3].time, 2.0);
  EXPECT_EQ(b.answersSent(), 0);
}

TEST(SimBeaconTest, TheStreamKeepsItsPeriodAndWaitsAfterAnAnswer) {
  SimBeacon b;
  run(b, "quaternion 10000 0 0 0");
  ASSERT_EQ(run(b, "stream 100", nullptr, 10.0), "ok\n");
  // One due moment sends a pair, the position frame (17) followed by the IMU frame (5). The first
  // pair goes out at the start time, and the next is due one period of 100 ms later.
  Parsed first = parse(b.due(10.0));
  EXPECT_EQ(first.codes, (std::vector<uint16_t>{17, 5}));
  EXPECT_TRUE(b.due(10.05).empty());
  EXPECT_NEAR(b.untilDue(10.05), 0.05, 1e-9);
  // An answer at 10.09 holds the frame due at 10.1 until the answer's quiet time ends.
  ASSERT_FALSE(registerAnswer(b, NIMBET_REQ_RADIO_CHIP, 10.09).empty());
  EXPECT_TRUE(b.due(10.1).empty());
  // The wait is now counted from the answer at 10.09, not from the stream's period.
  EXPECT_NEAR(b.untilDue(10.1), 10.09 + SimBeacon::ANSWER_QUIET_S - 10.1, 1e-9);
  EXPECT_EQ(parse(b.due(10.09 + SimBeacon::ANSWER_QUIET_S)).codes.size(), 2u);
  // The position at 10.0 and the held one. The held frame was sent once, with no extra frame to
  // catch up.
  EXPECT_EQ(b.positionsSent(), 2);
  ASSERT_EQ(run(b, "fault silence"), "ok\n");
  EXPECT_TRUE(b.due(20.0).empty());
  // A negative wait means nothing is scheduled. A caller that sleeps on this value has to check
  // the sign first.
  EXPECT_LT(b.untilDue(20.0), 0);
  // The stream is stopped while the silence fault is still on, and the fault is cleared after
  // that. The quiet at 30.0 is therefore due to "stream 0" and not to the fault.
  ASSERT_EQ(run(b, "stream 0"), "ok\n");
  run(b, "fault none");
  EXPECT_TRUE(b.due(30.0).empty());
}

TEST(SimBeaconTest, BadCrcFaultSpoilsTheNextFramesOnly) {
  SimBeacon b;
  ASSERT_EQ(run(b, "fault badcrc 2"), "ok\n");
  BeaconBytes bytes;
  for (int i = 0; i < 3; i++) {
    BeaconBytes f = b.positionFrame(i);
    // All three frames go into one buffer, so the parser also has to find the good third frame
    // straight after two with a bad CRC.
    bytes.insert(bytes.end(), f.begin(), f.end());
  }
  const Parsed got = parse(bytes);
  EXPECT_EQ(got.crcErrors, 2);
  EXPECT_EQ(got.codes.size(), 1u);
}

TEST(SimBeaconTest, LineFaultsGiveBurstsTornFramesAndGarbage) {
  SimBeacon b;
  BeaconBytes burst;
  ASSERT_EQ(run(b, "burst 6", &burst), "ok\n");
  // Six frames together pass 128 bytes, and all six must still decode from the single run of
  // bytes.
  EXPECT_GT(burst.size(), 128u);
  EXPECT_EQ(parse(burst).codes.size(), 6u);
  BeaconBytes torn;
  ASSERT_EQ(run(b, "truncated", &torn), "ok\n");
  // The frame is 29 bytes and its last 3 are missing, so the parser keeps waiting and reports
  // neither a frame nor an error.
  EXPECT_EQ(torn.size(), 29u - 3u);
  EXPECT_TRUE(parse(torn).codes.empty());
  BeaconBytes junk;
  ASSERT_EQ(run(b, "garbage 300", &junk), "ok\n");
  ASSERT_EQ(junk.size(), 300u);
  const Parsed none = parse(junk);
  EXPECT_TRUE(none.codes.empty());
  // The junk must not even look like a frame: a chance header in it would end as a CRC error here.
  EXPECT_EQ(none.crcErrors, 0);
}

TEST(SimBeaconTest, RequestsToTheRobotAreFramedWithTheirCode) {
  SimBeacon b;
  BeaconBytes out;
  ASSERT_EQ(run(b, "send J 515 0a 00 01 02", &out), "ok\n");
  NimbetParser p;
  NimbetParser::Result r = NimbetParser::Result::pending;
  // r keeps only the last result, so the frame must be completed by the very last byte; anything
  // sent after it would fail the check below.
  for (uint8_t v : out) r = p.push(v);
  ASSERT_EQ(r, NimbetParser::Result::good);
  EXPECT_EQ(p.type(), NIMBET_TYPE_WRITE);
  EXPECT_EQ(p.code(), 515);
  EXPECT_EQ(NimbetFrame(p.payload(), p.payload() + p.payloadSize()), nimbetHex("0a 00 01 02"));
  out.clear();
  ASSERT_EQ(run(b, "send I 516 07 00 00", &out), "ok\n");
  EXPECT_EQ(out[1], NIMBET_TYPE_READ);
  // A request without a payload is a header and its CRC (found by the fuzz target: the
  // empty payload's data was copied from no buffer).
  out.clear();
  ASSERT_EQ(run(b, "send I 516", &out), "ok\n");
  // Five header bytes and two of CRC. Code 516 is 0x0204, stored low byte first as 04 02, and the
  // last header byte is the payload size 0.
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(NimbetFrame(out.begin(), out.begin() + 5), nimbetHex("FF 49 04 02 00"));
  EXPECT_EQ(robot_crc16(out.data(), 7), 0);
}

TEST(SimBeaconTest, RefusedCommandsChangeNothing) {
  SimBeacon b;
  ASSERT_EQ(run(b, "radio 12 cc1200 4 36"), "ok\n");
  ASSERT_EQ(run(b, "position 100 200 300 17"), "ok\n");
  // Frame and answer are taken before the refused commands. The later frame is asked for at the
  // same time, 1.0, so the two can be compared byte for byte.
  const BeaconBytes before = b.positionFrame(1.0);
  const BeaconBytes answerBefore = registerAnswer(b, NIMBET_REQ_RADIO_CHIP);
  // Wrong names, missing or extra words, and values just outside a limit: address 256 does not fit
  // a byte, and bursts of 0 and 65 lie on either side of the accepted range.
  const char* const refused[] = {"radio 12 cc1300 4 36", "radio 256 cc1200 4 36", "radio 12 cc1200",
                                 "position 1 2", "position 1 2 3 18", "position 1 2 x", "quaternion 1 2 3",
                                 "stream -5", "walk 1 2 3", "walk 1 2 3 x", "send X 515 00", "send J 515 0g", "fault sometimes",
                                 "burst 0", "burst 65", "garbage 0", "nothing"};
  for (const char* c : refused) {
    BeaconBytes out;
    // rfind with position 0 can match only at the start, so this is a test for the prefix "error
    // ".
    EXPECT_EQ(run(b, c, &out).rfind("error ", 0), 0u) << c;
    EXPECT_TRUE(out.empty()) << c;
  }
  EXPECT_EQ(b.positionFrame(1.0), before);
  EXPECT_EQ(registerAnswer(b, NIMBET_REQ_RADIO_CHIP), answerBefore);
  // Still negative, so the refused "stream -5" has not started a stream.
  EXPECT_LT(b.untilDue(0), 0);
}

TEST(SimBeaconTest, AWalkMovesThePositionInAStraightLineAtAnEvenPace) {
  SimBeacon b;
  ASSERT_EQ(run(b, "position 0 0 0 17"), "ok\n");
  ASSERT_EQ(run(b, "walk 1000 -2000 500 1000", nullptr, 10.0), "ok\n");
  struct Case {
    double at;
    int32_t x, y, z;
  };
  // The walk takes 1000 ms from time 10.0. At 10.25 a quarter is done: 250, -500, 125. After the
  // end the beacon stays on the target, as the reading at 30.0 shows.
  const Case cases[] = {{10.0, 0, 0, 0}, {10.25, 250, -500, 125}, {10.5, 500, -1000, 250}, {11.0, 1000, -2000, 500},
                        {30.0, 1000, -2000, 500}};
  for (const Case& c : cases) {
    const Parsed got = parse(b.positionFrame(c.at));
    ASSERT_EQ(got.codes.size(), 1u) << c.at;
    NimbetPositionFrame f;
    ASSERT_TRUE(nimbetDecodePosition(17, got.payloads[0].data(), got.payloads[0].size(), f));
    EXPECT_EQ(f.x, c.x) << c.at;
    EXPECT_EQ(f.y, c.y) << c.at;
    EXPECT_EQ(f.z, c.z) << c.at;
  }
  // A walk begun half-way through another starts from where the beacon is.
  ASSERT_EQ(run(b, "walk 0 0 0 1000", nullptr, 30.0), "ok\n");
  // The walk back from (1000, -2000, 500) is half done at 30.5, so the beacon is at (500, -1000,
  // 250). The new walk starts there with no time elapsed, which is why the frame at 30.5 reads 500
  // and -1000.
  ASSERT_EQ(run(b, "walk 1000 0 0 1000", nullptr, 30.5), "ok\n");
  NimbetPositionFrame f;
  const Parsed got = parse(b.positionFrame(30.5));
  ASSERT_TRUE(nimbetDecodePosition(17, got.payloads[0].data(), got.payloads[0].size(), f));
  EXPECT_EQ(f.x, 500);
  EXPECT_EQ(f.y, -1000);
  EXPECT_EQ(run(b, "walk 1 2 3"), "error walk <x> <y> <z> <ms>\n");
  EXPECT_EQ(run(b, "walk 1 2 3 -5").rfind("error ", 0), 0u);
}
