// The non-inverse cycle's plan and its time-reset frame, byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "main/localtime.h"
#include "protocols/stream_serial.h"
#include "router_nia_fixture.h"
#include "sim/radio/sim_measure.h"

namespace {

// Byte 0 lies outside the frame: 81 sits at byte 1 and the optional items start at byte 25. The
// eleven item bytes therefore fill indexes 25 to 35, and the length of 36 also counts the trailing
// byte at index 36.
TEST_F(RouterNiaTest, FrameOfATrackedMobileInAFrozenMap) {
  trackedMobile();
  const uint8_t len = plan(router.findDevice(kMobile));
  ASSERT_EQ(len, 36);
  EXPECT_EQ(frame_[0], 0);
  EXPECT_EQ(frame_[1], 81);
  EXPECT_EQ(frame_[2], kMobile);
  // 0x25 is 18 << 1 | 1, so the metres take the upper seven bits and bit 0 tells a mobile
  // transmitter from a stationary one.
  EXPECT_EQ(frame_[3], 0x25);  // 18 m, a mobile transmitter
  // The period travels in steps of 100 us: 1250 stands for 125000 us.
  EXPECT_EQ(u16(4), 1250);
  EXPECT_EQ(rx(), (std::vector<uint8_t>{5, 6, 7, 8, 0, 0}));
  // In steps of 10 us. The wait is the ultrasound flight time over 18 m, 5213, plus the margin of
  // 550 used without the update rate boost. The next field is the length of one receiver slot.
  EXPECT_EQ(u16(12), 5763);
  EXPECT_EQ(u16(14), 317);
  EXPECT_EQ(frame_[16], 0x79);
  for (int i = 17; i < 24; ++i) EXPECT_EQ(frame_[i], 0) << i;
  EXPECT_EQ(frame_[24], 0x3C);
  // Read after the plan, so the comparison with item 31 holds only while the clock stands still
  // between the two.
  const uint32_t ms = getWorkTimeStampMs();
  const std::vector<uint8_t> expected{30,
                                      static_cast<uint8_t>(getFreeSlotStart() / 100),
                                      static_cast<uint8_t>(getFreeSlotStart() / 100 >> 8),
                                      static_cast<uint8_t>(getFreeSlotEnd() / 100),
                                      static_cast<uint8_t>(getFreeSlotEnd() / 100 >> 8),
                                      0,
                                      31,
                                      static_cast<uint8_t>(ms),
                                      static_cast<uint8_t>(ms >> 8),
                                      static_cast<uint8_t>(ms >> 16),
                                      static_cast<uint8_t>(ms >> 24)};
  EXPECT_EQ(items(len), expected);
  EXPECT_EQ(frame_[len], 0);  // the trailing byte
  EXPECT_EQ(get_router_delay_between_time_reset_us(), kAskedPeriodUs);
  // One range is expected from each of the four listed receivers, 5 to 8.
  EXPECT_EQ(get_router_num_remained_ranges_to_read_nia(), 4);
  EXPECT_EQ(getRangesMeasureCurrentLimitMeters_nia(), 18u);
  EXPECT_EQ(timingsNIA.ultrasound_rx_nslots, 4u);
  EXPECT_TRUE(router.findDevice(kMobile)->waitingTRAnswer());
  EXPECT_TRUE(router.findDevice(5)->waitingTRAnswer());
  EXPECT_TRUE(sendTimingsNeeded);
  // With four slots the answer window ends at (5763 + 1268) * 10 = 70310 us, and the free slot may
  // not begin before that.
  EXPECT_GT(getFreeSlotStart(), (5763u + 4 * 317) * 10);  // after the answer window
}

// The modem's own record transmits nothing, so every awake beacon may listen.
TEST_F(RouterNiaTest, ReceiversBeyondSixGoToItem24AndATenthOnlyCountsASlot) {
  struct Case {
    uint8_t eligible;
    std::vector<uint8_t> item24;
    uint32_t slots;
  };
  // The first six receivers fill the fixed fields and the next three go into item 24 as id, count
  // and addresses. With ten eligible beacons the item stops at 7, 8, 9, yet ten slots are still
  // reserved.
  const Case cases[] = {
      {8, {24, 2, 7, 8}, 8},
      {10, {24, 3, 7, 8, 9}, 10},
      {4, {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.eligible));
    // Each case needs an empty router, since beacons and submaps of the case before would add
    // receivers.
    TearDown();
    SetUp();
    // For ten beacons this gives submaps 0, 1 and 2 with members 1 to 4, 5 to 8 and 9 to 10; the
    // minimum cuts the last one short.
    for (uint8_t first = 1; first <= c.eligible; first += 4)  // four members a submap
      submapOf(static_cast<uint8_t>(first / 4), first, std::min<uint8_t>(c.eligible, static_cast<uint8_t>(first + 3)));
    freezeAll();
    const uint8_t len = plan(router.getDevice(0));
    EXPECT_EQ(rx(), (std::vector<uint8_t>{1, 2, 3, 4, c.eligible > 4 ? uint8_t(5) : uint8_t(0),
                                          c.eligible > 5 ? uint8_t(6) : uint8_t(0)}));
    const std::vector<uint8_t> ext = items(len);
    const std::vector<uint8_t> head(ext.begin(), ext.begin() + static_cast<long>(c.item24.size()));
    EXPECT_EQ(head, c.item24);
    EXPECT_EQ(ext[c.item24.size()], 30);  // item 30 follows at once
    EXPECT_EQ(timingsNIA.ultrasound_rx_nslots, c.slots);
    // Item 24 is the sole part that grows: ten eligible beacons give 36 + 5 = 41 bytes.
    EXPECT_EQ(len, 36 + c.item24.size());
    // The beacons read the same receivers in the same slots.
    qxsim::SimTimeReset q;
    std::string why;
    ASSERT_TRUE(qxsim::simDecodeTimeReset(frame_.data() + 1, len, &q, &why)) << why;
    std::vector<uint8_t> listed = rx();
    // Skips the item's id and count bytes, leaving the addresses that continue the six fixed ones.
    if (!c.item24.empty()) listed.insert(listed.end(), c.item24.begin() + 2, c.item24.end());
    EXPECT_EQ(q.receivers, listed);
    EXPECT_EQ(q.waitX10us, u16(12));
    EXPECT_EQ(q.slotX10us, u16(14));
  }
}

TEST_F(RouterNiaTest, NextWakeCodesThePeriod) {
  struct Case {
    uint32_t periodUs;
    uint16_t code;
    uint32_t roundedUs;
  };
  // Codes up to 65000 count 100 us. Longer periods count 100 ms above 65000, so 7054321 us gives
  // 65000 + 70 and is rounded down to 7000000. The largest input has 42949 such steps, which does
  // not fit, so the code stops at 65535 while the rounded value keeps all the steps. A period of
  // 8000 us gets code 0 and stays unrounded.
  const Case cases[] = {
      {7000000, 65070, 7000000}, {7054321, 65070, 7000000}, {250000, 2500, 250000}, {250099, 2500, 250000},
      {8000, 0, 8000},           {10000, 100, 10000},       {6500000, 65000, 6500000}, {4294967295u, 65535, 4294900000u},
  };
  for (const Case& c : cases) {
    uint32_t rounded = 0;
    EXPECT_EQ(timeResetNextWakeCode(c.periodUs, &rounded), c.code) << c.periodUs;
    EXPECT_EQ(rounded, c.roundedUs) << c.periodUs;
  }
}

TEST_F(RouterNiaTest, APeriodOfSevenSecondsGoesIntoTheFrame) {
  trackedMobile();
  // Not a multiple of 100 ms on purpose: the plan must write the rounded period back to the router
  // and into the timings, so that they agree with what the frame announces.
  set_router_delay_between_time_reset_us(7054321);
  plan(router.findDevice(kMobile));
  EXPECT_EQ(u16(4), 65070);
  EXPECT_EQ(get_router_delay_between_time_reset_us(), 7000000u);
  EXPECT_EQ(timingsNIA.time_reset_interval_us, 7000000u);
}

// The asked 8 ms cannot hold the ultrasound wait and the slots, so the plan stretches the period
// past the end of the free slot. The frame must carry the stretched value, not the one asked for.
TEST_F(RouterNiaTest, APeriodShorterThanTheCycleBecomesTheCycleLength) {
  trackedMobile();
  set_router_delay_between_time_reset_us(8000);
  plan(router.findDevice(kMobile));
  const uint32_t period = get_router_delay_between_time_reset_us();
  EXPECT_GT(period, getFreeSlotEnd());
  EXPECT_EQ(u16(4), period / 100);
}

TEST_F(RouterNiaTest, AnUnfrozenCycleListsNobodyAndNoTiming) {
  trackedMobile();
  // The mobile still transmits, but without tracking the plan fills in neither receivers nor a
  // next wake, wait or slot time. The frame keeps its length of 36.
  router.unfrozenTrack = false;
  const uint8_t len = plan(router.findDevice(kMobile));
  EXPECT_EQ(rx(), std::vector<uint8_t>(6, 0));
  EXPECT_EQ(u16(4), 0);
  EXPECT_EQ(u16(12), 0);
  EXPECT_EQ(u16(14), 0);
  // 20 << 1 | 1 is 41; the tracked cycle sends the plain 18 m instead.
  EXPECT_EQ(frame_[3], (18 + 2) << 1 | 1);  // the submap's limit and 2 m
  EXPECT_EQ(frame_[24] & 0x10, 0);           // no power save outside frozen cycles
  EXPECT_EQ(len, 36);
  EXPECT_EQ(get_router_num_remained_ranges_to_read_nia(), 0);
}

TEST_F(RouterNiaTest, TheBoostShortensTheWait) {
  struct Case {
    bool boost;
    uint32_t margin;
  };
  // The boost takes 200 steps of 10 us, or 2 ms, off the margin: for 18 m the wait is 5213 + 350 =
  // 5563 instead of 5763.
  for (const Case& c : {Case{true, 350}, Case{false, 550}}) {
    TearDown();
    SetUp();
    trackedMobile();
    if (c.boost) {
      router.setControlWord(RCW_MAP_FROZEN | RCW_UPDATE_RATE_BOOST);
      router.tinyWakeLastTimeSec = 0.0;
    }
    ASSERT_EQ(router.isUpdateRateBoost(), c.boost);
    plan(router.findDevice(kMobile));
    EXPECT_EQ(u16(12), ultrasoundRangeTime_x10us(18.0f) + c.margin) << c.boost;
  }
}

TEST_F(RouterNiaTest, TheWaitCoversTheTransmittersAnswer) {
  trackedMobile();
  // A limit of 1 m makes the ultrasound time short, while 31 payload packets make the radio answer
  // long, so the answer decides the wait.
  sm(0).maxDistanceM = 0x80 | 1;
  saveable_data_cflash.mode_saveable.userPayloadPacketsNum = 31;
  plan(router.findDevice(kMobile));
  const uint32_t answerUs = ccRadioEvaluateTimeForPackage(router.findDevice(kMobile)->nimbet2ModemIMUFrameSize() + 21) +
                            31 * (ccRadioEvaluateTimeForPackage(57) + 3000) + 2000;
  // Guards the test itself: if the ultrasound time were the longer one, the next check would not
  // look at the answer time. The packets alone bring at least 31 * 3000 + 2000 = 95000 us, or 9500
  // steps.
  ASSERT_GT(answerUs / 10, ultrasoundRangeTime_x10us(1.0f) + 550);
  EXPECT_EQ(u16(12), answerUs / 10);
}

// The transmitter belongs to two submaps, listed in slots 0 and 2 with 255 marking the empty slots
// between. Starting from index 0, the plan moves on before it chooses: slot 1 is empty, so slot 2
// with submap 2 and its beacons 40 to 42 is taken. The second plan passes slot 3 and wraps to slot
// 0, whose first receiver is 30.
TEST_F(RouterNiaTest, ABuildCycleTakesTheNextSubmapSlot) {
  submapOf(1, 30, 32);
  submapOf(2, 40, 42);
  Device* tx = beaconIn(50, 1);
  ASSERT_TRUE(sm(2).addDevice(50, true));
  tx->deviceSubmaps[0] = 1;
  tx->deviceSubmaps[1] = 255;
  tx->deviceSubmaps[2] = 2;
  tx->deviceSubmaps[3] = 255;
  tx->submapScanIndex = 0;
  plan(tx);
  EXPECT_EQ(tx->submapScanIndex, 2);
  const std::vector<uint8_t> r = rx();
  EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 3), (std::vector<uint8_t>{40, 41, 42}));
  EXPECT_TRUE(isUpdateSubmapMode_NIA());
  EXPECT_EQ(get_router_num_remained_ranges_to_read_nia(), 0);  // builds count nothing
  EXPECT_EQ(frame_[3] & 1, 0);
  plan(tx);  // round robin: slot 0 next
  EXPECT_EQ(tx->submapScanIndex, 0);
  EXPECT_EQ(frame_[6], 30);
}

// A building beacon's distance comes from its own submap's spacing: with no time-reset
// submaps listed yet, spacing over none would give the whole range scale.
TEST_F(RouterNiaTest, ABuildCycleMeasuresOverItsOwnSubmap) {
  submapOf(1, 30, 32, 0);  // no distance limit
  const Vector3int at[] = {{0, 0, 0}, {1500, 0, 0}, {0, 2000, 0}};  // 2.5 m apart at the most
  // The greatest spacing is between beacons 31 and 32: sides of 1500 and 2000 mm give 2500 mm.
  for (uint8_t i = 0; i < 3; ++i) sm(1).findSubmapDevice(static_cast<uint8_t>(30 + i))->posMm = at[i];
  Device* tx = router.findDevice(30);
  tx->deviceSubmaps[0] = 1;
  plan(tx);
  const uint32_t spacing = sm(1).findMaxRangeBetweenBeacons();
  ASSERT_EQ(spacing, 2500u);
  // 4 m are added and the sum is cut to whole metres: (2500 + 4000) / 1000 is 6.
  EXPECT_EQ(frame_[3] >> 1, (spacing + 4000) / 1000);
  EXPECT_LT(frame_[3] >> 1, map().getMaxRangeM());
}

// A count left by a tracking cycle whose answers never came holds no build back.
TEST_F(RouterNiaTest, EveryCycleStartsWithNoRangesToRead) {
  MobileDevice* m = trackedMobile();
  plan(m);
  ASSERT_EQ(get_router_num_remained_ranges_to_read_nia(), 4);
  Device* tx = router.findDevice(5);
  plan(tx);
  EXPECT_TRUE(isUpdateSubmapMode_NIA());
  EXPECT_EQ(get_router_num_remained_ranges_to_read_nia(), 0);
  EXPECT_TRUE(router.isCycleFinished());
  // Back to the mobile: the build mode set by the cycle of beacon 5 must not outlive it.
  plan(m);
  EXPECT_FALSE(isUpdateSubmapMode_NIA());
}

// Seven bits of metres: 128 m would shift to 0.
TEST_F(RouterNiaTest, TheMeasuringDistanceIsCappedAt127Metres) {
  trackedMobile();
  router.unfrozenTrack = false;
  // The limit of 127 m and the 2 m added in an unfrozen cycle would pass both the map's scale of
  // 128 and the seven-bit field. The cap must also reach the two getters, or later range checks
  // would use another distance than the frame.
  sm(0).maxDistanceM = 0x80 | 127;
  map().updateRangeScale();
  ASSERT_EQ(map().getMaxRangeM(), 128);
  plan(router.findDevice(kMobile));
  EXPECT_EQ(frame_[3] >> 1, 127);
  EXPECT_EQ(getRangesMeasureCurrentLimitMeters_nia(), 127u);
  EXPECT_EQ(getCurrentMeasuringDistance(), 127u);
}

TEST_F(RouterNiaTest, MeasurementModeItemCarriesTheRequestBitOnce) {
  trackedMobile();
  saveable_data_cflash.router_saveable.measurement_mode = 3;
  router.measurementRequestState = mrqRequestReceived;
  // 0x83 is mode 3 with the top bit as the request. The first plan sends the bit and moves the
  // state to in process, the second plan moves it to none, and the third changes nothing. The item
  // adds two bytes, 36 + 2 = 38.
  const uint8_t expected[] = {0x83, 0x03, 0x03};
  const MeasurementRequestState after[] = {mrqRequestInProcess, mrqNone, mrqNone};
  for (int i = 0; i < 3; ++i) {
    const uint8_t len = plan(router.findDevice(kMobile));
    EXPECT_EQ(len, 38);
    EXPECT_EQ(frame_[25], 28);
    EXPECT_EQ(frame_[26], expected[i]) << i;
    EXPECT_EQ(router.measurementRequestState, after[i]) << i;
  }
}

TEST_F(RouterNiaTest, NobodyTransmitsGivesNothing) {
  EXPECT_EQ(plan(nullptr), 0);
  // Byte 1 holds 0xEE and not the 81 that opens a planned frame.
  EXPECT_EQ(frame_[1], 0xEE);
}

TEST_F(RouterNiaTest, ATransmitterStillWaitingCountsARadioFailure) {
  MobileDevice* m = trackedMobile();
  plan(m);
  const uint16_t fails = m->radio_requests_fail_num;
  // Planning marks the transmitter as waiting, so a second plan finds the mark still set and
  // counts one failure. Once the answer has been processed, the third plan leaves the counter
  // alone and clears the failure flag.
  plan(m);  // no answer came
  EXPECT_EQ(m->radio_requests_fail_num, fails + 1);
  EXPECT_TRUE(m->getDeviceFlag(DEV_FLAG_RADIO_FAIL));
  time_reset_process_answer_nia(m);
  EXPECT_FALSE(m->waitingTRAnswer());
  plan(m);
  EXPECT_EQ(m->radio_requests_fail_num, fails + 1);
  EXPECT_FALSE(m->getDeviceFlag(DEV_FLAG_RADIO_FAIL));
}

TEST_F(RouterNiaTest, TimingRecordDescribesThePreviousCycle) {
  MobileDevice* m = trackedMobile();
  plan(m);
  // Copied before the next plan overwrites the timings. The record's wait, slot length and slot
  // count must match this copy, while its length and its last bytes follow the transmitter planned
  // last.
  const TimeResetTimingsNIA first = timingsNIA;
  plan(router.findDevice(5));
  uint8_t buf[128] = {};
  EXPECT_EQ(fillTimingsNIA(buf), 93);  // a stationary transmitter
  EXPECT_EQ(u32(buf), get_router_delay_between_time_reset_us());
  EXPECT_EQ(u32(buf + 4), first.ultrasound_wait_x10us * 10);
  EXPECT_EQ(u32(buf + 8), first.ultrasound_rx_time1Slot_x10us * 10);
  EXPECT_EQ(buf[12], 4);
  EXPECT_EQ(u32(buf + 33), getFreeSlotStart());
  EXPECT_EQ(u32(buf + 37), getFreeSlotEnd());
  EXPECT_EQ(u32(buf + 41), evaluateTimeForTimeResetPackage_nia());
  numInputRadioPacketsPrev = 1;
  // Each entry takes four bytes from offset 53, both values with the low byte first: 0x34, 0x12,
  // 0x56, 0x00. Byte 57 thus belongs to the second entry.
  inputRadioPacketsPrev[0] = {0x1234, 0x0056};
  plan(m);
  // Set after the plan, since the record reads both ids from the device when it is filled. They
  // belong to the five bytes added for a mobile, 93 to 97.
  m->submapSearchId = 9;
  m->handoverSubmapId = 3;
  EXPECT_EQ(fillTimingsNIA(buf), 98);
  EXPECT_EQ(buf[53], 0x34);
  EXPECT_EQ(buf[54], 0x12);
  EXPECT_EQ(buf[55], 0x56);
  EXPECT_EQ(buf[57], 0);  // entries past the count
  EXPECT_EQ(buf[93], kMobile);
  EXPECT_EQ(buf[94], 0);
  EXPECT_EQ(buf[96], 9);
  EXPECT_EQ(buf[97], 3);
  // The count is global and would otherwise show up in the records of later tests.
  numInputRadioPacketsPrev = 0;
}

}  // namespace

namespace {

// A mobile that searches for a submap anywhere is heard by nobody in particular: six
// empty slots, now and then the alive-check beacon in the last one.
TEST_F(RouterNiaTest, ASearchingMobileListsNobody) {
  submapOf(0, 5, 8);
  submapOf(1, 9, 12);
  freezeAll();
  MobileDevice* m = addMobile(kMobile);
  saveable_data_cflash.router_saveable.controlWord2 |= 0x04;
  int withAliveCheck = 0;
  for (int i = 0; i < 16; ++i) {
    // The search state is set again on every pass because planning changes it: the first device,
    // for one, comes back as 0.
    m->currentSubmapId = m->lastSubmapId = 255;
    m->map_data.noPosCounter = 10;
    m->submapSearchMode = ssmAnywhere;
    m->submapSearchFirstDevice = 99;  // not listed: no hand-over from it
    // Read before the plan, so the comparison below still holds if planning moves the alive check
    // on to another beacon.
    const uint8_t alive = getCurrentDeviceAliveCheck();
    plan(m);
    ASSERT_TRUE(isSearchSubmapMode(m));
    EXPECT_EQ(m->submapSearchFirstDevice, 0);
    EXPECT_EQ(frame_[24] & 0x80, 0x80);
    const std::vector<uint8_t> r = rx();
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 5), std::vector<uint8_t>(5, 0));
    if (r[5] != 0) {
      EXPECT_EQ(r[5], alive);
      ++withAliveCheck;
    }
    // The slots stay reserved although at most one of them has a receiver, and no range is counted
    // as outstanding.
    EXPECT_EQ(timingsNIA.ultrasound_rx_nslots, 6u);
    EXPECT_EQ(get_router_num_remained_ranges_to_read_nia(), 0);
  }
  // The beacon must appear in some of the 16 cycles but not in all of them.
  EXPECT_GT(withAliveCheck, 0);
  EXPECT_LT(withAliveCheck, 16);
}

}  // namespace
