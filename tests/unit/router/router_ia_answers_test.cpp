// What the answers of an inverse cycle move: a mobile's reported position and ranges,
// the listening beacon's ranges, the 102 position answer and the timing record.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "protocols/pi2mboard.h"
#include "router_ia_fixture.h"
#include "utils/le_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 113 answer from a mobile: position, up to six (address, range) entries, and the
// fields after them; size counts the two CRC bytes.
struct MobileAnswer {
  uint8_t sender = 30;
  uint8_t flags = 0;
  int32_t x = 0, y = 0, z = 0;
  // Entries beyond the sixth are dropped by bytes(), as the message has room for six.
  std::vector<std::pair<uint8_t, uint16_t>> ranges;
  uint32_t stamp = 0;
  uint8_t quality = 90;
  uint16_t angle = 0;
  uint8_t zone = 255;
  uint8_t speedCode = 0;
  int16_t vx = 0, vy = 0, vz = 0;
  // The last speed ends at byte 55, so the full answer is 56 bytes and two of CRC.
  uint16_t size = 58;

  // The buffer is built at no less than 58 bytes and cut to size at the end, so the writes up to
  // byte 55 stay inside it even for an answer of 42 bytes. The CRC bytes are left 0 unless a
  // shorter size cuts into the fields.
  Bytes bytes() const {
    Bytes f(std::max<uint16_t>(size, 58), 0);
    f[0] = sender;
    f[1] = 0x71;
    f[2] = flags;
    le_put32(f.data() + 11, static_cast<uint32_t>(x));
    le_put32(f.data() + 15, static_cast<uint32_t>(y));
    le_put32(f.data() + 19, static_cast<uint32_t>(z));
    for (size_t i = 0; i < ranges.size() && i < 6; ++i) {
      // Each entry is an address byte and a 16-bit range. The sixth takes bytes 38 to 40, right
      // before the time stamp at 41.
      f[23 + 3 * i] = ranges[i].first;
      le_put16(f.data() + 24 + 3 * i, ranges[i].second);
    }
    le_put32(f.data() + 41, stamp);
    f[45] = quality;
    le_put16(f.data() + 46, angle);
    f[48] = zone;
    f[49] = speedCode;
    le_put16(f.data() + 50, static_cast<uint16_t>(vx));
    le_put16(f.data() + 52, static_cast<uint16_t>(vy));
    le_put16(f.data() + 54, static_cast<uint16_t>(vz));
    f.resize(size);
    return f;
  }
};

class RouterIaAnswersTest : public RouterIaTest {
 protected:
  // The sender must be listed already, as its record is looked up by address. A result of 0 means
  // the answer was accepted and 3 that it was refused for its size.
  uint8_t answer(const MobileAnswer& a) {
    const Bytes f = a.bytes();
    return time_reset_process_nimbet_answer_ia(router.findDevice(a.sender), f.data(), a.flags,
                                               static_cast<uint16_t>(f.size()));
  }
  // An owl of submap 0 emitting on hz.
  Device* owlOn(uint8_t address, int32_t x, int32_t y, uint16_t hz) {
    Device* d = owl(address, 0, x, y);
    d->ultrasoundTxFreq = hz;
    return d;
  }
  // A listening owl's answer whose first range entries name their filter ids (+ 1).
  static Bytes listenedAnswer(const std::vector<std::pair<uint8_t, uint16_t>>& byFilterId) {
    Bytes f(43, 0);
    f[0] = 1;
    f[1] = 0x71;
    for (size_t e = 0; e < byFilterId.size(); ++e) {
      f[23 + 3 * e] = static_cast<uint8_t>(byFilterId[e].first + 1);
      le_put16(f.data() + 24 + 3 * e, byFilterId[e].second);
    }
    return f;
  }
  // Beacons 5, 6 and 8 in frozen submap 0, mobile 30.
  MobileDevice* frozenScene() {
    owl(5, 0, 0, 0);
    owl(6, 0, 4000, 0);
    owl(8, 0, 0, 4000);
    MobileDevice* m = mobile(30);
    freezeAll();
    return m;
  }
};

TEST_F(RouterIaAnswersTest, SizeRulesCountTheCrc) {
  struct Case {
    uint16_t size;
    uint8_t flags;
    uint8_t speedCode;
    bool fits;
  };
  // The limits follow from the offsets plus two CRC bytes: the range entries end at byte 40,
  // giving 43; stamp and quality end at 45, giving 48; the angle ends at 47, giving 50; the speeds
  // end at 55, giving 58. Flag 0x04 marks the short answer, which needs 57 whatever its byte 49
  // holds.
  const Case cases[] = {
      {42, 0, 0, false},         // below the range entries
      {43, 0, 0, false},         // a mobile's time stamp and quality are missing
      {47, 0, 0, false},
      {48, 0, 0, true},          // stamp and quality
      {50, 0, 0, true},          // with the angle
      {52, 0, 1, false},         // speed announced, speeds missing
      {57, 0, 1, false},
      {58, 0, 1, true},
      {52, 0, 0, true},          // no speed announced
      {56, 0x04, 0, false},      // short answer without its submap cases
      {57, 0x04, 0, true},
      {57, 0x04, 1, true},       // a short answer's byte 49 is a submap case, not a speed code
  };
  frozenScene();
  const Device* m = router.findDevice(30);
  for (const Case& c : cases) {
    MobileAnswer a;
    a.flags = c.flags;
    a.speedCode = c.speedCode;
    a.size = c.size;
    // The buffer is cut to the case's size, so a check that read a field before testing the size
    // would read past its end.
    const Bytes f = a.bytes();
    EXPECT_EQ(nimbetAnswerFits_ia(m, f.data(), c.size), c.fits) << c.size << " flags " << int(c.flags);
  }
  // A stationary beacon's answer holds only the range entries.
  const Device* b = router.findDevice(5);
  const Bytes f(43, 0);
  EXPECT_TRUE(nimbetAnswerFits_ia(b, f.data(), 43));
  EXPECT_FALSE(nimbetAnswerFits_ia(b, f.data(), 42));
}

// A speed is announced but 55 bytes cannot hold it, as 58 are needed. The whole answer is refused
// before anything is stored: position and ranges stay as they were and the mobile is still waited
// for.
TEST_F(RouterIaAnswersTest, ARefusedAnswerChangesNothing) {
  MobileDevice* m = frozenScene();
  m->setWaitingTRAnswer(true);
  m->map_data.posGlobal.posMm = Vector3int(1, 2, 3);
  MobileAnswer a;
  a.x = 1000;
  a.ranges = {{5, 3000}};
  a.speedCode = 1;
  a.size = 55;
  EXPECT_EQ(answer(a), 3);
  EXPECT_TRUE(m->waitingTRAnswer());
  EXPECT_EQ(m->map_data.posGlobal.posMm.x, 1);
  EXPECT_EQ(m->rangesContainer.find(5), nullptr);
}

// Speed code 1 makes the three speeds count. They are signed 16-bit values, so -120 must come back
// negative. Accepting the answer also ends the waiting and marks the position to be sent over USB.
TEST_F(RouterIaAnswersTest, AMobileAnswerGivesItsPositionSpeedAndZone) {
  MobileDevice* m = frozenScene();
  m->setWaitingTRAnswer(true);
  MobileAnswer a;
  a.x = 1500;
  a.y = 2500;
  a.z = 300;
  a.stamp = 123456;
  a.quality = 87;
  a.zone = 4;
  a.speedCode = 1;
  a.vx = -120;
  a.vy = 40;
  a.vz = 7;
  a.ranges = {{5, 2915}, {6, 2915}, {8, 2121}};
  a.flags = 0x08;  // zone alarm
  ASSERT_EQ(answer(a), 0);
  EXPECT_FALSE(m->waitingTRAnswer());
  EXPECT_EQ(m->posTimeStamp, 123456u);
  EXPECT_EQ(m->prevPosition.x_mm, 1500);
  EXPECT_EQ(m->prevPosition.quality, 87);
  EXPECT_EQ(m->geofencingZoneIndex, 4);
  EXPECT_TRUE(m->speedReceived);
  EXPECT_EQ(m->speedX_mms, -120);
  EXPECT_EQ(m->speedY_mms, 40);
  EXPECT_EQ(m->speedZ_mms, 7);
  EXPECT_TRUE(m->getDeviceFlag(DEV_FLAG_ZONE_ALARM));
  EXPECT_TRUE(m->map_data.usb_transmit_needed);
  // Counts the ranges of this answer that were good: three entries, all listed and none zero.
  EXPECT_EQ(get_router_num_ranges_was_read_ia(), 3);
  ASSERT_NE(m->rangesContainer.find(8), nullptr);
  EXPECT_EQ(m->rangesContainer.find(8)->range3d, 2121u);
}

// In a short answer bytes 48 and 49 belong to the submap cases. Read as zone and speed code they
// would turn 9 into 3 and report a speed the mobile did not send.
TEST_F(RouterIaAnswersTest, AShortAnswerTakesNoZoneOrSpeedFromItsSubmapCases) {
  MobileDevice* m = frozenScene();
  m->geofencingZoneIndex = 9;
  MobileAnswer a;
  a.flags = 0x04;
  a.size = 57;
  a.zone = 3;       // byte 48: inside case 1's x
  a.speedCode = 1;  // byte 49
  a.vx = 500;
  ASSERT_EQ(answer(a), 0);
  EXPECT_EQ(m->geofencingZoneIndex, 9);
  EXPECT_FALSE(m->speedReceived);
}

// The quality byte is stored as it came, 0x80 as 128, though it is above 100 percent; the position
// state is what tells users of the map that there is no position.
TEST_F(RouterIaAnswersTest, ANoPositionQualityLeavesTheMobilePositionLess) {
  MobileDevice* m = frozenScene();
  MobileAnswer a;
  a.x = 700;
  a.quality = 0x80;
  ASSERT_EQ(answer(a), 0);
  EXPECT_EQ(m->map_data.posGlobal.trustPercents, 128);
  EXPECT_EQ(m->map_data.posGlobal.mapPosState, notReady);
}

// An unknown address is skipped and the entries after it still count, while address 0 stops the
// reading. A zero range is stored but left out of the good count, so the stored list and the count
// differ in the last case.
TEST_F(RouterIaAnswersTest, RangeListEndsAtAddressZeroAndSkipsUnknownAddresses) {
  struct Case {
    std::vector<std::pair<uint8_t, uint16_t>> entries;
    std::vector<uint8_t> stored;
    uint8_t good;
  };
  const Case cases[] = {
      {{{5, 3000}, {0, 0}, {6, 3100}}, {5}, 1},             // address 0 ends the list
      {{{5, 3000}, {77, 1000}, {6, 3100}}, {5, 6}, 2},      // 77 is not listed: passed over
      {{{5, 3000}, {6, 0}, {8, 2000}}, {5, 6, 8}, 2},       // a zero range is read, not counted good
  };
  for (const Case& c : cases) {
    // Every case starts from an empty scene, as ranges stored by the case before would otherwise
    // appear in its list.
    TearDown();
    SetUp();
    MobileDevice* m = frozenScene();
    MobileAnswer a;
    a.ranges = c.entries;
    ASSERT_EQ(answer(a), 0);
    std::vector<uint8_t> stored;
    // 77 is probed as well, to show that the unlisted address got no range.
    for (uint8_t b : {5, 6, 8, 77})
      if (m->rangesContainer.find(b)) stored.push_back(b);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(get_router_num_ranges_was_read_ia(), c.good);
  }
}

TEST_F(RouterIaAnswersTest, MobileAnswersWaitWhileABeaconListens) {
  MobileDevice* m = frozenScene();
  // The device is set before the cycle is planned, and the assertion below makes sure that the
  // plan really has beacon 5 listening; without that the test would prove nothing.
  setTemperatureMeasureDevice(router.findDevice(5), 0);
  plan(router.getDevice(0));
  ASSERT_EQ(getOwlSubmapMeasurement_ia().address, 5);
  MobileAnswer a;
  a.x = 999;
  a.ranges = {{6, 3000}};
  // The result is 0 although neither the range nor the position is taken, so a caller cannot read
  // 0 as proof that the data was stored.
  EXPECT_EQ(answer(a), 0);
  EXPECT_EQ(m->rangesContainer.find(6), nullptr);
  EXPECT_NE(m->prevPosition.x_mm, 999);
}

// An entry can name its frequency in two ways: by filter id plus one in its first byte, or by 255,
// when the entry's own index is the filter id. The id leads to the owl of the submap emitting on
// that frequency, and the range is stored for that owl.
TEST_F(RouterIaAnswersTest, TheListeningBeaconStoresTheRangesOfItsSubmap) {
  Device* l = owl(1, 0, 0, 0);
  owlOn(2, 3000, 0, 35000);
  owlOn(3, 0, 4000, 39000);
  const uint8_t f3 = getUltrasoundFilterId(39000);
  Bytes f = listenedAnswer({{getUltrasoundFilterId(35000), 3001}});
  // This needs f3 between 1 and 5: 0 would overwrite the entry for 35000, and 6 would write past
  // the end of the 43-byte answer.
  f[23 + 3 * f3] = 255;  // by the entry's index
  le_put16(f.data() + 24 + 3 * f3, 4002);
  time_reset_process_build_map_owl_answer(l, f.data());
  ASSERT_NE(l->rangesContainer.find(2), nullptr);
  EXPECT_EQ(l->rangesContainer.find(2)->range3d, 3001u);
  ASSERT_NE(l->rangesContainer.find(3), nullptr);
  EXPECT_EQ(l->rangesContainer.find(3)->range3d, 4002u);
  EXPECT_EQ(get_router_num_ranges_was_read_ia(), 2);
  // A frozen submap keeps its ranges.
  sm(0).setFrozen(true);
  // Bytes 24 and 25 are the range of the first entry. The new 5555 must not replace the stored
  // 3001 now that the submap is frozen.
  le_put16(f.data() + 24, 5555);
  time_reset_process_build_map_owl_answer(l, f.data());
  EXPECT_EQ(l->rangesContainer.find(2)->range3d, 3001u);
}

// Two owls on one frequency: the range heard on their filter id is one of them, and which
// one is unknown, so neither takes it; the owl alone on its frequency takes its own.
TEST_F(RouterIaAnswersTest, ARangeHeardOnASharedFilterIdIsStoredForNoOwl) {
  Device* l = owl(1, 0, 0, 0);
  owlOn(2, 3000, 0, 35000);
  owlOn(3, 0, 4000, 35000);
  owlOn(4, 3000, 4000, 39000);
  const Bytes f = listenedAnswer({{getUltrasoundFilterId(35000), 3001}, {getUltrasoundFilterId(39000), 5002}});
  time_reset_process_build_map_owl_answer(l, f.data());
  EXPECT_EQ(l->rangesContainer.find(2), nullptr);
  EXPECT_EQ(l->rangesContainer.find(3), nullptr);
  ASSERT_NE(l->rangesContainer.find(4), nullptr);
  EXPECT_EQ(l->rangesContainer.find(4)->range3d, 5002u);
  // The range on the shared frequency is not counted either: of two heard, one was stored.
  EXPECT_EQ(get_router_num_ranges_was_read_ia(), 1);
}

// The coordinates are signed 32-bit values at bytes 4, 8 and 12. The USB flag is cleared before
// the call so that the call itself has to raise it.
TEST_F(RouterIaAnswersTest, PositionAnswerOfAMobileWithItsOwnSource) {
  MobileDevice* m = frozenScene();
  Bytes f(18, 0);
  le_put32(f.data() + 4, 1100);
  le_put32(f.data() + 8, static_cast<uint32_t>(-2200));
  le_put32(f.data() + 12, 330);
  m->map_data.usb_transmit_needed = false;
  time_reset_process_IMU_pos_answer_ia(m, f.data());
  EXPECT_TRUE(m->map_data.usb_transmit_needed);
  EXPECT_EQ(m->map_data.posGlobal.mapPosState, IMU);
  EXPECT_EQ(m->map_data.posGlobal.posMm.x, 1100);
  EXPECT_EQ(m->map_data.posGlobal.posMm.y, -2200);
  EXPECT_EQ(m->map_data.posGlobal.posMm.z, 330);
  // Not for a stationary beacon record.
  Device* b = router.findDevice(5);
  const PointInt before = b->map_data.posGlobal.posMm;
  // The beacon is passed through the same conversion that callers use for a mobile. Its place is
  // copied beforehand and its x must not change.
  time_reset_process_IMU_pos_answer_ia(asMobileDevice(b), f.data());
  EXPECT_EQ(b->map_data.posGlobal.posMm.x, before.x);
}

// Pins the byte layout of the record, which holds times in microseconds; the timings kept in units
// of 10 us are therefore multiplied by 10. The single byte at 20 puts the fields after it at odd
// offsets, so they are read byte-wise.
TEST_F(RouterIaAnswersTest, TimingRecordOffsets) {
  frozenScene();
  plan(router.getDevice(0));
  setAnswerTimeMismatch_us_ia(-40);
  // Two packets are put in by hand. Each takes four bytes from byte 57 on, time first and then
  // length, so the second starts at 61 and the unused third slot at 65 must read 0.
  numInputRadioPacketsPrev = 2;
  inputRadioPacketsPrev[0].packet_time_x100us = 11;
  inputRadioPacketsPrev[0].packet_length_x10us = 22;
  inputRadioPacketsPrev[1].packet_time_x100us = 33;
  inputRadioPacketsPrev[1].packet_length_x10us = 44;
  uint8_t b[128] = {};
  ASSERT_EQ(fillTimingsIA(b), TIMINGS_IA_SIZE);
  const TimeResetTimingIa& t = timeResetTiming;
  EXPECT_EQ(le_get32(b + 0), get_router_delay_between_time_reset_us());
  EXPECT_EQ(le_get32(b + 4), static_cast<uint32_t>(t.beaconsReplyStartTime_x10us * 10));
  EXPECT_EQ(le_get32(b + 8), static_cast<uint32_t>(t.beaconReplyTime_x10us * 10));
  EXPECT_EQ(le_get32(b + 12), static_cast<uint32_t>(t.nimbetsReplyStartTime_x10us * 10));
  EXPECT_EQ(le_get32(b + 16), static_cast<uint32_t>(t.nimbetsReplyTime_x10us * 10));
  EXPECT_EQ(b[20], 1);
  EXPECT_EQ(le_get32(b + 21), static_cast<uint32_t>(t.rangeTime_x10us * 10));
  // The mismatch can be negative, so it is read back as a signed number.
  EXPECT_EQ(static_cast<int32_t>(le_get32(b + 25)), -40);
  EXPECT_EQ(le_get32(b + 29), getFreeSlotStart());
  EXPECT_EQ(le_get32(b + 33), getFreeSlotEnd());
  EXPECT_EQ(le_get32(b + 37), 720u);
  EXPECT_EQ(le_get32(b + 41), 1330u);
  EXPECT_EQ(le_get32(b + 45), evaluateTimeForTimeResetPackage_ia());
  EXPECT_EQ(le_get32(b + 53), fullTimeResetCycleTime_us);
  EXPECT_EQ(le_get16(b + 57), 11);
  EXPECT_EQ(le_get16(b + 59), 22);
  EXPECT_EQ(le_get16(b + 61), 33);
  EXPECT_EQ(le_get16(b + 63), 44);
  EXPECT_EQ(le_get16(b + 65), 0);
  // The packet count is a global, so it is set back to 0 for the tests that follow.
  numInputRadioPacketsPrev = 0;
}

}  // namespace
