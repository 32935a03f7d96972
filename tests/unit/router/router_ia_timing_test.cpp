// The inverse cycle's timing record and the reply schedules built from it.
#include <gtest/gtest.h>

#include "Device/device_requests.h"
#include "router/beacon_pairs.h"
#include "router_ia_fixture.h"
#include "utils/le_bytes.h"

namespace {

// Calculates the inverse cycle's timing record from the settings and the registered devices, and
// packs it into the reply schedules sent to beacons and mobiles. calcTimeResetTiming_ia() writes
// the shared timeResetTiming, which fillScheduleRequest() and the cycle length then read. A
// changed setting or device therefore shows in the record only after another calculation. Names
// ending in x10us hold units of 10 us, while most helper functions for packet times work in
// microseconds, which explains the factors of 10 in the expected values.
TEST_F(RouterIaTest, DefaultTimingRecordAtFiveHundredKbits) {
  calcTimeResetTiming_ia(false);
  const TimeResetTimingIa t = getTimeResetTiming_ia();
  EXPECT_EQ(t.beaconsReplyStartTime_x10us, 500);
  EXPECT_EQ(t.owlPacket_x10us, 72);
  // A beacon slot is the 72-unit packet plus 320 units. Four of them take 4 * 392 = 4 * 72 + 1280
  // and end at 2068, the lower bound for the mobiles' start, although no beacon is registered
  // here.
  EXPECT_EQ(t.beaconReplyTime_x10us, 392);
  EXPECT_EQ(t.nimbetPacket_x10us, 133);
  EXPECT_EQ(t.nimbetsReplyTime_x10us, 353);  // no payload, IMU or stream: packet + 220
  EXPECT_EQ(t.timeForNimbetStream_x10us, 0);
  // The mobiles start after four beacon slots at least.
  EXPECT_GE(t.nimbetsReplyStartTime_x10us, 500 + 4 * 72 + 1280);
  EXPECT_EQ(t.rangeTime_x10us, static_cast<int32_t>(ultrasoundRangeTime_x10us(float(calcMeasurementDistance()))));
}

// Jitter moves the first beacon slot back in steps of 300 units (3 ms) on top of the fixed 500, so
// that a late ultrasound start still leaves room before the answers.
TEST_F(RouterIaTest, JitterDelaysTheBeaconSlots) {
  struct Case {
    uint8_t jitterAndTdma;
    uint8_t beaconPattern;
    int32_t start;
  };
  const Case cases[] = {
      {0x20, 0, 500},                // jitter off
      {0x22, 0, 3 * 300 + 500},      // mode 2, granularity 2
      {0x23, 0, 300 + 500},          // mode 3
      {0x21, 5 << 2 | 3, 5 * 300 + 500},  // mode 1: the largest beacon jitter
      {0x21, 5 << 2 | 1, 500},       // mode 1, the beacon's pattern not in jitter
  };
  Device* b = owl(1);
  for (const Case& c : cases) {
    saveable_data_cflash.router_saveable.jitterAndTdmaMode = c.jitterAndTdma;
    // The low two bits are the beacon's pattern and the bits above them its jitter. In mode 1, 5
    // << 2 | 3 gives 5 * 300 + 500 = 2000, whereas pattern 1 leaves the same 5 out and the start
    // stays at 500.
    b->ultrasoundTxJitterAndPattern = c.beaconPattern;
    calcTimeResetTiming_ia(false);
    EXPECT_EQ(timeResetTiming.beaconsReplyStartTime_x10us, c.start) << std::hex << int(c.jitterAndTdma);
  }
}

TEST_F(RouterIaTest, ReceiverCalculationDelay) {
  struct Case {
    const char* name;
    // 0x85 sets five channels directly; with 0 the number comes from the frequencies of the
    // tracked beacons, and there are none here. The factor never drops below 1: five channels give
    // 0.43 * 5 = 2.15, no channel gives 1.
    uint8_t channels;  // freq_group_measure_mode
    uint8_t jitterAndTdma;
    bool threeBeacons;
    bool imu, selfPaired;
    uint32_t expected;
  };
  // Base (3000 + 2000) / 10 = 500; dsp = max(1, 0.43 c) x travel + 300 with travel 1000.
  const Case cases[] = {
      {"no channel in use", 0, 0x20, false, false, false, 500 + 1000 + 300},
      {"five channels", 0x85, 0x20, false, false, false, 500 + 2150 + 300},
      {"self-paired doubles them", 0x85, 0x20, false, false, true, 500 + 4300 + 300},
      {"IMU processing", 0x85, 0x20, false, true, false, 500 + 2514},
      {"TDMA, one submap", 0x85, 0x24, false, false, false, 600 + 2450},
      {"jitter, one submap", 0x85, 0x22, false, false, false, 611 + 2450},
      {"a submap of three beacons", 0x85, 0x20, true, false, false, 2500 + 2450},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Settings go in after SetUp, which clears the channel mode and switches jitter off.
    saveable_data_cflash.router_saveable2.freq_group_measure_mode = c.channels;
    saveable_data_cflash.router_saveable.jitterAndTdmaMode = c.jitterAndTdma;
    // Three beacons in submap 0 raise the base from 500 to 2500; the processing part stays at 2150
    // + 300 = 2450.
    if (c.threeBeacons)
      for (uint8_t a = 1; a <= 3; ++a) owl(a, 0, 1000 * a, 0);
    EXPECT_EQ(evaluateReceiverCalcDelay(c.imu, c.selfPaired, 1000), c.expected);
  }
}

TEST_F(RouterIaTest, ChannelsAreTheDistinctFrequenciesOfTrackedBeacons) {
  const uint16_t freqs[] = {31000, 31000, 35000, 39000};
  // 31000 occurs twice but counts as one channel, which leaves three.
  for (uint8_t i = 0; i < 4; ++i) owl(static_cast<uint8_t>(i + 1), 0, 1000 * i, 0)->ultrasoundTxFreq = freqs[i];
  // Were this beacon counted, there would be four channels and a factor of 1.72, so 1720 instead
  // of 1290. The base is 2500 because submap 0 has at least three beacons.
  owl(9)->ultrasoundTxFreq = 25000;  // in no submap: not counted
  // Three channels: 0.43 x 3 = 1.29 times the travel.
  EXPECT_EQ(evaluateReceiverCalcDelay(false, false, 1000), 2500u + 1290u + 300u);
}

// Expected times are ten bits per byte at the line speed, plus 0.8 ms for each whole chunk of 64
// bytes and for two more. For 70 bytes that is 1.4 + (1 + 2) * 0.8 = 3.8 ms, or 380 units. For 530
// bytes at 9600 it is 552.08 + (8 + 2) * 0.8 = 560.08 ms, or 56008.
TEST_F(RouterIaTest, StreamTimeOfAMobile) {
  struct Case {
    uint8_t c1, c2, c4, c5;
    uint32_t x10us;
  };
  const Case cases[] = {
      {0x00, 0, 0, 0, 0},          // no stream
      {0x20, 0, 0, 0, 380},        // 500 kbit/s, 70 bytes: 1.4 ms + 3 x 0.8 ms
      {0x46, 0, 1, 0x03, 1708},    // 115200, NMEA two sentences: 160 bytes
      {0x42, 0x80, 0x82, 0, 56008},  // 9600, 100 + 30 + 400 bytes, 8 chunks of 64
      {0x4F, 0, 0, 0, 380},        // an unknown speed code streams at 500 kbit/s
  };
  for (const Case& c : cases)
    EXPECT_EQ(calcStreamTime(c.c1, c.c2, c.c4, c.c5), c.x10us) << std::hex << int(c.c1) << " " << int(c.c4);
}

TEST_F(RouterIaTest, MobilesNeedsGrowTheMobileSlot) {
  MobileDevice* m = mobile(30);
  calcTimeResetTiming_ia(false);
  // Copied before the settings change, since later calculations overwrite the same record.
  const int32_t plain = timeResetTiming.nimbetsReplyTime_x10us;
  // Two packets, each with 5000 us added to its air time; the division by 10 turns microseconds
  // into record units.
  const int32_t payload = static_cast<int32_t>((ccRadioEvaluateTimeForPackage(57) + 5000) * 2 / 10);
  m->controlSettings[6] = 2;  // two user-payload packets, no update-rate boost
  calcTimeResetTiming_ia(false);
  EXPECT_EQ(timeResetTiming.nimbetPacket_x10us, 133 + payload);
  // User payload lengthens the packet itself and also raises the margin behind it from 220 to 500
  // units.
  EXPECT_EQ(timeResetTiming.nimbetsReplyTime_x10us, 133 + payload + 500);
  m->controlSettings[6] = 0;
  m->controlSettings[7] = 1;  // IMU data selected: the internal payload
  calcTimeResetTiming_ia(false);
  // IMU data costs one package of 37 bytes plus 5000 us, while the margin stays at the 220 already
  // contained in plain.
  EXPECT_EQ(timeResetTiming.nimbetsReplyTime_x10us,
            plain + static_cast<int32_t>((ccRadioEvaluateTimeForPackage(37) + 5000) / 10));
  // Each need is cleared before the next is set, so that the expected times do not add up.
  m->controlSettings[7] = 0;
  m->controlSettings[1] = 0x20;
  calcTimeResetTiming_ia(false);
  EXPECT_EQ(timeResetTiming.timeForNimbetStream_x10us, 380);
}

TEST_F(RouterIaTest, AChangedTimingPlansTheSchedulesOnlyWhenAsked) {
  Device* b = owl(1);
  calcTimeResetTiming_ia(true);  // first record: changed
  EXPECT_TRUE(getDeviceRequestFlag(b, DEV_RQ_SCHEDULE));
  // Cleared by hand because nothing in this test sends the schedule; a flag left set would hide
  // whether the next calculation plans one.
  clearDeviceRequestFlag(b, DEV_RQ_SCHEDULE);
  calcTimeResetTiming_ia(true);  // unchanged
  EXPECT_FALSE(getDeviceRequestFlag(b, DEV_RQ_SCHEDULE));
  saveable_data_cflash.router_saveable.jitterAndTdmaMode = 0x22;
  // The argument holds back just the requests, not the calculation: the record below already has
  // the new start of 1400. A caller that passes false has to see to the schedules itself.
  calcTimeResetTiming_ia(false);  // changed, not asked
  EXPECT_FALSE(getDeviceRequestFlag(b, DEV_RQ_SCHEDULE));
  EXPECT_EQ(timeResetTiming.beaconsReplyStartTime_x10us, 1400);
}

TEST_F(RouterIaTest, CycleLengthAddsTheMobileSlotsTheFreeSlotAndTheTail) {
  for (uint8_t a = 30; a < 33; ++a) mobile(a);
  // Fills the answer list before the timing is calculated, because the number of mobile slots
  // depends on it.
  addAnswerNimbetsList();  // fewer than ten: the slots are counted over all devices
  calcTimeResetTiming_ia(false);
  const TimeResetTimingIa t = timeResetTiming;
  ASSERT_EQ(getMaxNimbetsNum_ia(), 4);  // three mobiles and the extra slot of an unfrozen map
  // The record counts in units of 10 us and the cycle length in microseconds, hence the factor of
  // 10.
  const uint32_t slotsEndUs = static_cast<uint32_t>(t.nimbetsReplyStartTime_x10us + 4 * t.nimbetsReplyTime_x10us) * 10;
  EXPECT_EQ(getNimbetsReplyEndTime_x10us() * 10, slotsEndUs);
  // What follows the free slot: the user payload to a beacon, the transmit slot before the time
  // reset, the next request itself and 15 ms of reserve.
  const uint32_t tail = evaluateTimeForUserPayloadToBeacon() + evaluateTimeForTxSlotBeforeTimeReset() +
                        evaluateTimeForTimeResetPackage_ia() + 15000;
  const TimeResetTimingIa copy = t;
  // A copy with equal values gives the same length. The free slot is checked after the call on
  // timeResetTiming itself.
  EXPECT_EQ(calcCurCycleTime(copy), slotsEndUs + 8000 + freeSlotTime_us() + tail);
  EXPECT_EQ(calcCurCycleTime(timeResetTiming), slotsEndUs + 8000 + freeSlotTime_us() + tail);
  EXPECT_EQ(getFreeSlotStart(), slotsEndUs + 8000) << "the record in force places the free slot";
}

// ---- schedules ------------------------------------------------------------------------

TEST_F(RouterIaTest, OwlScheduleOfTheNinthBeacon) {
  // Four beacons share a cycle, so nine need three cycles. The ninth has index 8: cycle 8 / 4 = 2,
  // slot 8 % 4 = 0. Beacon 2 has index 1 and gets cycle 0, slot 1.
  for (uint8_t a = 1; a <= 9; ++a) owl(a, a <= 4 ? 0 : 255, 1000 * a, 0);
  router.owlsChecksum = 0x11223344;
  calcTimeResetTiming_ia(false);
  uint8_t b[32] = {};
  Device* ninth = router.findDevice(9);
  ASSERT_EQ(fillScheduleRequest(ninth, INV_OWL, b), INV_OWL_SCHEDULE_SIZE);
  EXPECT_EQ(le_get16(b), 500);
  EXPECT_EQ(le_get16(b + 2), 392);
  EXPECT_EQ(b[4], 3);  // cycles
  EXPECT_EQ(b[5], 2);  // its cycle
  EXPECT_EQ(b[6], 0);  // its slot
  EXPECT_EQ(b[7], 1);  // in no trackable submap
  EXPECT_EQ(b[8], 0xA3);
  EXPECT_EQ(b[9], 0x00);
  EXPECT_EQ(le_get32(b + 10), 0x11223344u);
  // Filling the schedule also stores turn and cycle count in the device, as turn << 8 | cycles.
  // The booking of answers reads this value, so router and beacon agree on the turn.
  EXPECT_EQ(ninth->owlReplySlot, 0x0203u);
  ASSERT_EQ(fillScheduleRequest(router.findDevice(2), INV_OWL, b), INV_OWL_SCHEDULE_SIZE);
  EXPECT_EQ(b[5], 0);
  EXPECT_EQ(b[6], 1);
  EXPECT_EQ(b[7], 0);
  EXPECT_EQ(router.findDevice(2)->owlReplySlot, 0x0003u);
}

TEST_F(RouterIaTest, ALoneOwlHasOneCycle) {
  // The mobile must not count as a beacon: the lone beacon still gets one cycle, turn 0 and slot
  // 0.
  mobile(30);
  Device* b = owl(7);
  uint8_t s[32] = {};
  ASSERT_EQ(fillScheduleRequest(b, INV_OWL, s), INV_OWL_SCHEDULE_SIZE);
  EXPECT_EQ(s[4], 1);
  EXPECT_EQ(s[5], 0);
  EXPECT_EQ(s[6], 0);
  EXPECT_EQ(b->owlReplySlot, 0x0001u);
}

TEST_F(RouterIaTest, MobileScheduleCarriesItsRankAndTheMapChecksum) {
  const uint8_t addresses[] = {30, 12, 20};
  // The rank follows the address, not the order of creation: 12, 20 and 30 get 0, 1 and 2.
  const uint8_t ranks[] = {2, 0, 1};
  for (uint8_t a : addresses) mobile(a);
  owl(5);
  router.getMap()->mapChecksum = 0xCAFEBABE;
  saveable_data_cflash.router_saveable.rssi_trust = 77;
  saveable_data_cflash.router_saveable2.freq_group_measure_mode = 0x83;
  calcTimeResetTiming_ia(false);
  setAnswerTimeMismatch_us_ia(55);
  for (int i = 0; i < 3; ++i) {
    uint8_t s[32];
    // Filled with 0xEE so that the zeros expected in bytes 10 to 12 prove that they were written.
    std::fill(s, s + 32, 0xEE);
    ASSERT_EQ(fillScheduleRequest(router.findDevice(addresses[i]), INV_NIMBET, s), INV_NIMBET_SCHEDULE_SIZE);
    EXPECT_EQ(le_get16(s), static_cast<uint16_t>(timeResetTiming.nimbetsReplyStartTime_x10us));
    EXPECT_EQ(s[2], 1);
    EXPECT_EQ(s[3], 0);
    // Time of a short reply: a package of 4 bytes plus 3000 us, sent in units of 10 us. The getter
    // checked at the end returns the same time in microseconds.
    EXPECT_EQ(le_get16(s + 4), (ccRadioEvaluateTimeForPackage(4) + 3000) / 10);
    EXPECT_EQ(s[6], ranks[i]) << int(addresses[i]);
    EXPECT_EQ(s[7], 77);
    EXPECT_EQ(s[8], 0xA3);
    EXPECT_EQ(s[9], 0);
    EXPECT_EQ(std::vector<uint8_t>(s + 10, s + 13), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(le_get32(s + 13), 0xCAFEBABEu);
  }
  // The 55 set before the loop is gone: filling a mobile's schedule resets the mismatch.
  EXPECT_EQ(answerTimeMismatch_us_ia(), 0);
  EXPECT_EQ(getTimeOfNimbetShortReply(), ccRadioEvaluateTimeForPackage(4) + 3000);
  uint8_t s[32] = {};
  EXPECT_EQ(fillScheduleRequest(router.findDevice(30), 2, s), 0) << "no such kind";
}

TEST_F(RouterIaTest, MobileStartIsClampedIntoItsSixteenBits) {
  MobileDevice* m = mobile(30);
  const int32_t starts[] = {70000, -5, 1234};
  const uint16_t sent[] = {0xFFFF, 0, 1234};
  for (int i = 0; i < 3; ++i) {
    // Written straight into the record, which the schedule takes as it stands. Cut to 16 bits,
    // 70000 would become 4464, a far too early start; it is held at 65535 instead, and a negative
    // start becomes 0.
    timeResetTiming.nimbetsReplyStartTime_x10us = starts[i];
    uint8_t s[32] = {};
    fillScheduleRequest(m, INV_NIMBET, s);
    EXPECT_EQ(le_get16(s), sent[i]) << starts[i];
  }
}

// The first byte holds the scaled area in its upper half, 10 giving 3, 35 giving 10 and 63
// stopping at 15. Its lower half is the upper half of the mode plus one, so 2 gives 3 and 15 wraps
// to 0. The second byte keeps the low bits of the mode: 0xF7 gives 7.
TEST_F(RouterIaTest, JitterSettings) {
  struct Case {
    uint8_t area, mode, b0, b1;
  };
  const Case cases[] = {{10, 0x23, 0x33, 0x03}, {35, 0x20, 0xA3, 0x00}, {63, 0xF7, 0xF0, 0x07}, {0, 0x00, 0x01, 0x00}};
  for (const Case& c : cases) {
    saveable_data_cflash.router_saveable.jitterArea = c.area;
    saveable_data_cflash.router_saveable.jitterAndTdmaMode = c.mode;
    uint8_t b[2] = {};
    fillJitterSettings(b);
    EXPECT_EQ(b[0], c.b0) << int(c.area) << " " << int(c.mode);
    EXPECT_EQ(b[1], c.b1) << int(c.area) << " " << int(c.mode);
  }
}

TEST_F(RouterIaTest, PlanningSchedulesCountsTrackedOwlsAndDrawsAChecksum) {
  owl(1, 0);
  owl(2, 0, 1000, 0);
  // In no submap: this beacon gets a schedule like the others but is left out of the count of
  // tracked beacons, which stays at 2.
  owl(3);
  Device* m = mobile(30);
  // A known value, so that the newly drawn checksum can be told from the old one.
  router.owlsChecksum = 5;
  planScheduleRequests(true);
  EXPECT_TRUE(getDeviceRequestFlag(router.findDevice(3), DEV_RQ_SCHEDULE));
  EXPECT_FALSE(getDeviceRequestFlag(m, DEV_RQ_SCHEDULE)) << "owls only";
  EXPECT_EQ(map().mapStationaryBeacons4TrackingCount, 2);
  EXPECT_NE(router.owlsChecksum, 5u);
  EXPECT_LT(router.owlsChecksum, 2000000000u);
  // With false the mobiles are planned too, not just the beacons.
  planScheduleRequests(false);
  EXPECT_TRUE(getDeviceRequestFlag(m, DEV_RQ_SCHEDULE));
}

}  // namespace
