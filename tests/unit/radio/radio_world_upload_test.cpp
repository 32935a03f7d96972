// The map a simulated mobile beacon of the inverse system holds, in-process: the frames
// the modem's own builders make (owl and own positions, submap settings, zone packets)
// are stored by each mobile apart, confirmed addressed at once and broadcast in the
// mobile's slot, and the map checksum is reported only once the map is held.
#include <gtest/gtest.h>

#include <sstream>

#include "radio_world_fixture.h"
#include "sim/radio/sim_inverse_upload.h"
#include "utils/le_bytes.h"

namespace {

constexpr uint8_t kShortReply = 0x69, kShortReplyHigh = 0x01;  // 361: 3610 us
constexpr uint32_t kChecksum = 0x01020304;

// Owls 1 to 3 and mobiles 20 to 22 share one world. Mobiles 20 and 22 start blank and must be sent
// the map, while 21 keeps the one it had, so a test can compare both states.
class RadioWorldUploadTest : public RadioWorldTest {
 protected:
  void SetUp() override {
    RadioWorldTest::SetUp();
    for (const char* line : {"dev add 1", "dev add 2", "dev add 3", "dev add 20 type 23", "dev add 21 type 23",
                             "dev add 22 type 23", "measure place 1 0 0 0", "measure place 2 7000 0 0",
                             "measure place 3 0 9000 0", "measure place 20 3000 4000 0",
                             "measure place 21 2000 2000 0", "measure place 22 1000 5000 0", "inverse blank 20",
                             "inverse blank 22"})
      ASSERT_EQ(ctl(line), "ok\n") << line;
  }

  static Bytes owlSchedule(uint8_t slot) {
    return {115, 0, 0xF4, 0x01, 0x88, 0x01, 1, 0, slot, 0, 0xA3, 0, 9, 9, 9, 9};
  }
  // The resize pads the schedule with zeros to 19 bytes, and the checksum then fills the last
  // four, low byte first: 0x01020304 becomes 04 03 02 01 at bytes 15 to 18. Tests that want
  // another checksum change byte 15.
  static Bytes mobileSchedule(uint8_t rank) {
    Bytes b{115, 1, 0xB8, 0x0B, 0, 0, kShortReply, kShortReplyHigh, rank};
    b.resize(2 + 17, 0);
    for (int k = 0; k < 4; ++k) b[15 + k] = static_cast<uint8_t>(kChecksum >> (8 * k));
    return b;
  }
  // Owls 1-3 and the mobiles 20, 21, 22 (ranks 0, 1, 2) get their schedules.
  void scheduleAll() {
    for (uint8_t a : {1, 2, 3}) handOver(a, owlSchedule(static_cast<uint8_t>(a - 1)));
    // The rank is the address minus 20 and sets the order in which the mobiles confirm a
    // broadcast.
    for (uint8_t m : {20, 21, 22}) handOver(m, mobileSchedule(static_cast<uint8_t>(m - 20)));
    runFor(0.05);
  }
  static MbMasterFrame owl(uint8_t destination, uint8_t address, int32_t x, int32_t y, bool mobile = false) {
    MbOwlPosition p;
    p.destination = destination;
    p.address = address;
    p.mobile = mobile;
    p.x = x;
    p.y = y;
    p.submapCount = 1;
    p.submaps[0] = {4, 1};
    MbMasterFrame f;
    mb_master_build_owl_position(&f, p);
    return f;
  }
  static MbMasterFrame submap(uint8_t destination, uint8_t id) {
    MbSubmapSettings s;
    s.destination = destination;
    s.id = id;
    // The two heights differ in sign, so a decoder that read them as unsigned would be caught.
    s.topHeightCm = 300;
    s.bottomHeightCm = -20;
    s.pointCount = 3;
    s.points[1] = {700, 0};
    s.points[2] = {0, 900};
    MbMasterFrame f;
    mb_master_build_submap_settings(&f, s);
    return f;
  }
  // Sends the three owl positions at the places SetUp gave the devices. Destination 0 is the
  // broadcast that every mobile hears; another value addresses one mobile. The 20 ms after each
  // frame leave room for all confirmations, as the last mobile's slot starts 7.22 ms after the
  // broadcast ends.
  void sendOwls(uint8_t destination) {
    const int32_t places[3][2] = {{0, 0}, {7000, 0}, {0, 9000}};
    for (uint8_t a = 1; a <= 3; ++a) {
      transmit(owl(destination, a, places[a - 1][0], places[a - 1][1]));
      runFor(0.02);
    }
  }
  std::string holds(int mobile) { return ctl("inverse holds " + std::to_string(mobile)); }
  // Picks the checksum out of the listing as decimal text. An empty string means that no such line
  // was printed, which equals neither expected value.
  std::string checksumLine(int mobile) {
    std::istringstream in(holds(mobile));
    for (std::string l; std::getline(in, l);)
      if (l.compare(0, 9, "checksum ") == 0) return l.substr(9);
    return "";
  }
  // The time the mobile heard its last frame.
  double lastHeard(int mobile) {
    std::istringstream in(ctl("dev " + std::to_string(mobile) + " heard"));
    double t = -1;
    for (std::string l; std::getline(in, l);)
      if (l != "ok") t = std::stod(l);
    return t;
  }
  // Every device answer with the board time it was taken at, polled every 0.1 ms.
  std::vector<std::pair<double, Bytes>> timedAnswers(double sec) {
    std::vector<std::pair<double, Bytes>> out;
    for (double end = clock.now() + sec; clock.now() < end;) {
      clock.advance(0.0001);
      for (Bytes& a : answers()) out.push_back({clock.now(), packetOf(a)});
    }
    return out;
  }
};

TEST_F(RadioWorldUploadTest, TheModemsFramesDecodeAndEveryCutIsRefused) {
  const MbMasterFrame o = owl(0, 3, -1500, 9000);
  // The slice skips the two bytes in front of the fields and holds length minus 1 bytes, which is
  // the part the decoder reads.
  const Bytes ownFields(o.bytes + 2, o.bytes + 1 + o.length);
  qxsim::SimOwlPosition p;
  ASSERT_TRUE(qxsim::simDecodeOwlPosition(ownFields, &p));
  EXPECT_FALSE(p.mobile);
  EXPECT_EQ(p.address, 3);
  EXPECT_EQ(p.p.x, -1500);
  EXPECT_EQ(p.p.y, 9000);
  EXPECT_EQ(p.submaps[0], 4);
  // A submap place that the frame does not use reads 255.
  EXPECT_EQ(p.submaps[2], 255);
  const MbMasterFrame s = submap(0, 6);
  const Bytes subFields(s.bytes + 2, s.bytes + 1 + s.length);
  qxsim::SimSubmapSettings ss;
  ASSERT_TRUE(qxsim::simDecodeSubmapSettings(subFields, &ss));
  EXPECT_EQ(ss.id, 6);
  EXPECT_EQ(ss.topCm, 300);
  EXPECT_EQ(ss.bottomCm, -20);
  ASSERT_EQ(ss.points.size(), 3u);
  EXPECT_EQ(ss.points[2], (std::pair<int16_t, int16_t>{0, 900}));
  // A zone's first packet: type 1 with a 2-byte block, then two of its five points.
  const Bytes zone{2, 5, 0, 1, 2, 7, 7, 2, 0x10, 0, 0x20, 0, 0xF0, 0xFF, 0x30, 0, 0};
  qxsim::SimZonePacket z;
  ASSERT_TRUE(qxsim::simDecodeZonePacket(zone, &z));
  EXPECT_EQ(z.zone, 2);
  EXPECT_EQ(z.type, 1);
  ASSERT_EQ(z.points.size(), 2u);
  EXPECT_EQ(z.points[1], (std::pair<int16_t, int16_t>{-16, 48}));

  for (size_t cut = 0; cut < 26; ++cut)
    EXPECT_FALSE(qxsim::simDecodeOwlPosition(Bytes(ownFields.begin(), ownFields.begin() + cut), &p)) << cut;
  for (size_t cut = 0; cut < 15 + 12 + 5; ++cut)
    EXPECT_FALSE(qxsim::simDecodeSubmapSettings(Bytes(subFields.begin(), subFields.begin() + cut), &ss)) << cut;
  // The second point ends at byte 15, so lengths 0 to 15 are all too short. The trailing byte 16
  // is not needed, which is why the loop stops before a cut of 16.
  for (size_t cut = 0; cut < 16; ++cut)
    EXPECT_FALSE(qxsim::simDecodeZonePacket(Bytes(zone.begin(), zone.begin() + cut), &z)) << cut;
  EXPECT_EQ(p.address, 3) << "a refused frame leaves the result as it was";
  Bytes beyond = zone;
  beyond[1] = 1;  // two points of a one-point zone
  EXPECT_FALSE(qxsim::simDecodeZonePacket(beyond, &z));
  Bytes notOwl = ownFields;
  notOwl[0] = 0x01;  // the beacons pack's flags
  EXPECT_FALSE(qxsim::simDecodeOwlPosition(notOwl, &p));
}

// Each mobile waits its rank times the short reply of 3.61 ms, counted from the end of the
// broadcast. The answer is taken once its own air time has passed too, so rank 2 is due 7.22 ms
// plus the air time after the end.
TEST_F(RadioWorldUploadTest, BroadcastsAreConfirmedInEachMobilesSlotFromTheEndOfTheBroadcast) {
  scheduleAll();
  transmit(owl(0, 1, 0, 0));
  const std::vector<std::pair<double, Bytes>> got = timedAnswers(0.03);
  const double end = lastHeard(20), air = board.radioAirTimeUs(5 + 5) / 1e6;
  ASSERT_EQ(got.size(), 3u) << "owls confirm nothing";
  for (size_t rank = 0; rank < 3; ++rank) {
    EXPECT_EQ(got[rank].second, qxsim::simAnswerFrame(static_cast<uint8_t>(20 + rank), 95, {0}));
    const double due = end + rank * 0.00361 + air;
    EXPECT_GE(got[rank].first, due - 2e-6) << rank;  // the heard time is printed to the microsecond
    // The margin of 0.2 ms is two polling steps of timedAnswers.
    EXPECT_LT(got[rank].first, due + 0.0002) << rank;
  }
  EXPECT_EQ(lastHeard(22), end) << "every mobile hears the broadcast at its end";
}

TEST_F(RadioWorldUploadTest, ABlankMobileReportsTheChecksumOnceItHoldsTheMap) {
  scheduleAll();
  // A mobile that lacks the map reports the scheduled checksum with its lowest bit flipped:
  // 16909061 in place of 16909060. The wrong value therefore still depends on the schedule it was
  // given.
  const std::string wrong = std::to_string(kChecksum ^ 1), right = std::to_string(kChecksum);
  EXPECT_EQ(holds(20), "checksum " + wrong + "\nok\n") << "blank: it holds nothing";
  EXPECT_EQ(checksumLine(21), right) << "a provisioned mobile keeps the map it had";
  sendOwls(0);
  EXPECT_EQ(checksumLine(20), wrong) << "no submap settings yet";
  transmit(submap(0, 4));
  runFor(0.02);
  EXPECT_EQ(checksumLine(20), right);
  // The mobile's own position goes to it alone and shows up as the own line. The checksum was
  // already right before it, so the report does not wait for this frame.
  transmit(owl(20, 20, 3000, 4000, true));
  runFor(0.02);
  EXPECT_EQ(holds(20), "owl 1 0 0 0\nowl 2 7000 0 0\nowl 3 0 9000 0\nown 3000 4000 0\n"
                       "submap 4 points 3 top 300 bottom -20\nchecksum " + right + "\nok\n");
  // The same schedule again keeps the map; one of another checksum wants it again.
  handOver(20, mobileSchedule(0));
  runFor(0.02);
  EXPECT_EQ(checksumLine(20), right);
  Bytes other = mobileSchedule(0);
  // Byte 15 is the low byte of the checksum, so 0x04 becomes 0x14. The mobile then reports 0x15 at
  // the end, since the map it holds no longer counts for the new checksum.
  other[15] ^= 0x10;
  handOver(20, other);
  runFor(0.02);
  EXPECT_EQ(checksumLine(20), std::to_string((kChecksum ^ 0x10) ^ 1));
}

// The modem sends the schedules again when the cycle's timing changes, in the middle of a
// broadcast round: the owls heard before the repeat still count.
TEST_F(RadioWorldUploadTest, ARepeatedScheduleKeepsWhatCameSinceTheFirst) {
  scheduleAll();
  sendOwls(0);
  // The repeat falls between the owls and the submap. If it cleared what was held, the submap
  // alone would not bring the right checksum below.
  handOver(20, mobileSchedule(0));
  runFor(0.02);
  transmit(submap(0, 4));
  runFor(0.02);
  EXPECT_EQ(checksumLine(20), std::to_string(kChecksum));
  // A schedule of another checksum wants the owls again, and so does its own repeat.
  Bytes other = mobileSchedule(0);
  other[15] ^= 0x10;
  handOver(20, other);
  runFor(0.02);
  sendOwls(20);
  // The new checksum made the mobile want everything again, and this repeat must not discard the
  // owls sent since. Only the submap is then missing, and the one held from before does not count.
  handOver(20, other);
  runFor(0.02);
  EXPECT_EQ(checksumLine(20), std::to_string((kChecksum ^ 0x10) ^ 1)) << "no submap since";
  transmit(submap(20, 4));
  runFor(0.02);
  EXPECT_EQ(checksumLine(20), std::to_string(kChecksum ^ 0x10));
}

TEST_F(RadioWorldUploadTest, AMobileComputesItsPositionOnlyFromTheOwlsItHolds) {
  scheduleAll();
  const Bytes timeReset{0x71, 0x3A, 10 << 1, 0, 0, 4, 0, 0, 0, 0, 0, 25, 0x61, 0x01, 1, 20, 30, 0, 0, 0, 0, 0, 0};
  // Hands over a time reset and returns the first 0x71 answer of mobile 20 within 0.1 s. The empty
  // result for no answer is caught by the size check, which must come before any byte is read.
  auto mobileAnswer = [&] {
    handOver(0, timeReset);
    for (const Bytes& a : runFor(0.1))
      if (packetOf(a).at(0) == 20 && packetOf(a).at(1) == 0x71) return packetOf(a);
    return Bytes();
  };
  Bytes a = mobileAnswer();
  ASSERT_EQ(a.size(), 58u);
  // Bit 7 of byte 45 says that the answer has no valid position.
  EXPECT_EQ(a[45], 0x80) << "no owl held: no position";
  EXPECT_EQ(a[23], 0) << "no range either";
  sendOwls(0);
  a = mobileAnswer();
  ASSERT_EQ(a.size(), 58u);
  EXPECT_EQ(a[45] & 0x80, 0);
  // The coordinates are signed 32-bit values in millimetres, low byte first, x at byte 11 and y at
  // byte 15. They must match the place SetUp gave mobile 20.
  EXPECT_EQ(static_cast<int32_t>(le_get32(a.data() + 11)), 3000);
  EXPECT_EQ(static_cast<int32_t>(le_get32(a.data() + 15)), 4000);
}

// Three faults that look alike from the modem's side differ in what the mobile stores. A missed
// frame is neither stored nor confirmed, a lost confirmation leaves the frame stored, and a
// refusal is confirmed with its code but stores nothing.
TEST_F(RadioWorldUploadTest, UploadFaults) {
  scheduleAll();
  ASSERT_EQ(ctl("inverse miss 22 2"), "ok\n");
  ASSERT_EQ(ctl("inverse lose 20 1"), "ok\n");
  ASSERT_EQ(ctl("dev 21 confirm 3"), "ok\n");
  EXPECT_EQ(ctl("inverse miss 22 x"), "error bad count\n");
  sendOwls(0);
  // 22 missed owls 1 and 2; 20 lost its first confirmation; 21 refused every one.
  EXPECT_EQ(holds(22).find("owl 1"), std::string::npos);
  EXPECT_NE(holds(22).find("owl 3 0 9000 0\n"), std::string::npos);
  EXPECT_NE(holds(20).find("owl 1 0 0 0\n"), std::string::npos) << "a lost confirmation keeps what it confirms";
  // The counted faults are used up by now: the two misses of 22 on owls 1 and 2, the one loss of
  // 20 on owl 1. Both confirm with 0 again, while 21 keeps answering 3.
  transmit(owl(0, 3, 0, 9500));
  std::vector<Bytes> got;
  for (const Bytes& a : runFor(0.03)) got.push_back(packetOf(a));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], qxsim::simAnswerFrame(20, 95, {0}));
  EXPECT_EQ(got[1], qxsim::simAnswerFrame(21, 95, {3}));
  EXPECT_EQ(got[2], qxsim::simAnswerFrame(22, 95, {0}));
  EXPECT_EQ(holds(21).find("owl"), std::string::npos) << "a refused frame is not stored";
  // Addressed: the lost confirmation never comes, the next does.
  ASSERT_EQ(ctl("inverse lose 22 1"), "ok\n");
  transmit(submap(22, 4));
  EXPECT_TRUE(runFor(0.02).empty());
  transmit(submap(22, 5));
  got.clear();
  for (const Bytes& a : runFor(0.02)) got.push_back(packetOf(a));
  // Submap settings are confirmed under function 96, owl positions under 95.
  EXPECT_EQ(got, std::vector<Bytes>{qxsim::simAnswerFrame(22, 96, {0})});
  EXPECT_NE(holds(22).find("submap 4 points 3"), std::string::npos);
  EXPECT_NE(holds(22).find("submap 5 points 3"), std::string::npos);
}

TEST_F(RadioWorldUploadTest, ZonePacketsFillTheHeldZone) {
  scheduleAll();
  MbMasterFrame f;
  // The first packet of a zone carries type and block size after the start index 0, then 8 points
  // of 4 bytes each.
  const uint8_t first[] = {0, 10, 0, 1, 0, 8, 0, 0, 0, 0, 1, 0, 1, 0, 2, 0, 2, 0, 3, 0, 3, 0, 4, 0, 4, 0, 5, 0, 5, 0, 6, 0, 6, 0, 7, 0, 7, 0};
  // A later packet starts at point 8 and goes straight on to its count 2, without type or block.
  const uint8_t rest[] = {0, 10, 8, 2, 9, 0, 9, 0, 10, 0, 10, 0};
  mb_master_build_zones(&f, 20, first, sizeof first);
  transmit(f);
  runFor(0.02);
  EXPECT_NE(holds(20).find("zone 0 type 1 points 8/10\n"), std::string::npos) << holds(20);
  mb_master_build_zones(&f, 20, rest, sizeof rest);
  transmit(f);
  runFor(0.02);
  EXPECT_NE(holds(20).find("zone 0 type 1 points 10/10\n"), std::string::npos) << holds(20);
  // Five bytes end inside the first of the two points announced, so the packet cannot be read.
  mb_master_build_zones(&f, 20, rest, 5);  // cut short: refused, not confirmed
  transmit(f);
  EXPECT_TRUE(runFor(0.02).empty());
}

}  // namespace
