// The inverse cycle's time-reset request byte by byte, its answer list and the booking
// of who must answer.
#include <gtest/gtest.h>

#include "Device/device_requests.h"
#include "main/localtime.h"
#include "protocols/stream_frames.h"
#include "protocols/stream_serial.h"
#include "router/key_frames.h"
#include "router_ia_fixture.h"
#include "utils/le_bytes.h"

namespace {

// Builds inverse time-reset requests with plan() and checks the frame byte by byte, together with
// the bookkeeping that goes with each build. A frame has twelve header bytes, two extension bytes
// when bit 0x40 of byte 2 is set, and then coded items such as the answer list, the submap
// coefficient and the free slot. Building is not a pure read: it advances the cycle index and the
// round robin, settles who failed to answer the previous request and books who must answer the
// next. The number and order of plan() calls are therefore part of what a test sets up.
class RouterIaRequestTest : public RouterIaTest {
 protected:
  // Mobiles 30, 31, 32 in a frozen map; submap 0 is the only submap.
  void threeMobilesFrozen() {
    for (uint8_t a = 30; a < 33; ++a) mobile(a);
    freezeAll();
  }
  // Expected item 30: start and end of the free slot in units of 100 us, low byte first, then a
  // zero byte. It reads the router's current values, so call it after plan(), which may
  // recalculate them.
  std::vector<uint8_t> freeSlotItem() const {
    const uint16_t s = static_cast<uint16_t>(getFreeSlotStart() / 100), e = static_cast<uint16_t>(getFreeSlotEnd() / 100);
    return {30, static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(e),
            static_cast<uint8_t>(e >> 8), 0};
  }
  // The mobile slot length as sent behind item codes 25 and 26: the low 16 bits of the record in
  // force, low byte first.
  std::vector<uint8_t> slotBytes() const {
    const uint16_t slot = static_cast<uint16_t>(timeResetTiming.nimbetsReplyTime_x10us);
    return {static_cast<uint8_t>(slot), static_cast<uint8_t>(slot >> 8)};
  }
  // Destroyed with the fixture object, which gtest does after TearDown, so the pairs outlive the
  // test body and the router's reset.
  PairRegistryGuard pairs_;
};

// The 30 bytes are 12 of header, 7 for item 25 (code, two slot bytes, count, three addresses), 5
// for item 32 and 6 for item 30.
TEST_F(RouterIaRequestTest, FrozenCycleWithThreeMobilesAndOneSubmap) {
  threeMobilesFrozen();
  calcTimeResetTiming_ia(false);
  const uint8_t len = plan(router.getDevice(0));
  ASSERT_EQ(len, 30);
  EXPECT_EQ(frame_[0], 0);
  EXPECT_EQ(frame_[1], 0x71);
  EXPECT_EQ(frame_[2], 0x3A);
  // The distance in metres sits in the upper seven bits of byte 3; bit 0 stays clear here.
  EXPECT_EQ(frame_[3], calcMeasurementDistance() << 1);
  // The period travels in units of 100 us, so the 125 ms asked for become 1250.
  EXPECT_EQ(u16(4), kAskedPeriodUs / 100);
  EXPECT_EQ(frame_[6], 1);
  EXPECT_EQ(frame_[7], 0);
  EXPECT_EQ(le_get32(frame_.data() + 8), getWorkTimeStampMs());
  std::vector<uint8_t> items{25};
  for (uint8_t b : slotBytes()) items.push_back(b);
  for (uint8_t b : {3, 30, 31, 32}) items.push_back(b);
  // Item 32 carries the submap id and its coefficient times 1000, low byte first: 0x03E8 is 1000,
  // a factor of 1.0.
  for (uint8_t b : {32, 0, 0xE8, 0x03, 0}) items.push_back(b);
  for (uint8_t b : freeSlotItem()) items.push_back(b);
  EXPECT_EQ(bytes(12, len), items);
  EXPECT_EQ(frame_[len], 0);  // the trailing byte
  EXPECT_EQ(getNumNimbetsInCurrentCycle_ia(), 3);
  for (uint8_t a = 30; a < 33; ++a) EXPECT_TRUE(router.findDevice(a)->waitingTRAnswer()) << int(a);
  EXPECT_EQ(get_range_us_tx_address(), 0);
  EXPECT_TRUE(sendTimingsNeeded);
  keyFrameForce();
  ASSERT_EQ(plan(router.getDevice(0)), 30);
  // Forcing a key frame adds just bit 0x80 to the flags, 0x3A | 0x80 = 0xBA; the length stays 30,
  // while the index moves from 1 to 2.
  EXPECT_EQ(frame_[2], 0xBA);
  EXPECT_EQ(frame_[6], 2);
  EXPECT_EQ(getTimeResetIndex_ia(), 2);
}

TEST_F(RouterIaRequestTest, AnUnfrozenCycleNamesItsTransmitter) {
  Device* tx = owl(5, 0);
  tx->ultrasoundTxFreq = 31000;
  mobile(30);
  router.unfrozenTrack = false;
  const uint8_t len = plan(tx);
  EXPECT_EQ(frame_[2], 0x68);  // single transmitter, extension, position after distances
  EXPECT_EQ(u16(4), 0) << "no wake planned outside frozen cycles";
  // The extension behind the header names the transmitter and the high byte of its frequency:
  // 31000 >> 8 = 121. It pushes the first item from byte 12 to byte 14.
  EXPECT_EQ(bytes(12, 14), (std::vector<uint8_t>{5, 31000 >> 8}));
  EXPECT_EQ(frame_[14], 25);
  EXPECT_EQ(len, 12 + 2 + 5 + 1 + 5 + 6);
  EXPECT_TRUE(tx->waitingTRAnswer());
  EXPECT_EQ(get_range_us_tx_address(), 5);
  // The time estimate for the package follows the length of the frame just built, so it is read
  // after plan().
  EXPECT_EQ(evaluateTimeForTimeResetPackage_ia(), ccRadioEvaluateTimeForPackage(len));
}

// Five mobiles under three answer limits. With 3 or 10 the list is an address array (item 25),
// with 40 a 32-byte mask that has one bit for each of 256 addresses (item 26). payload counts the
// bytes behind the item code: two for the slot length, then either a count and the addresses or
// the mask.
TEST_F(RouterIaRequestTest, AnswerListArrayOrMask) {
  struct Case {
    uint8_t perCycle;
    uint8_t item;
    size_t payload;
    uint8_t listed;
  };
  const Case cases[] = {{3, 25, 2 + 1 + 3, 3}, {40, 26, 2 + 32, 5}, {10, 25, 2 + 1 + 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.perCycle));
    // Rebuilds the router within one test, so that neither the round robin nor the bookings of one
    // case reach the next. gtest's own TearDown closes the last SetUp.
    TearDown();
    SetUp();
    for (uint8_t a = 30; a < 35; ++a) mobile(a);
    freezeAll();
    // Must follow SetUp, which puts the limit back to 10.
    saveable_data_cflash.router_saveable.numNimbetsAnswersPerCycle = c.perCycle;
    const uint8_t len = plan(router.getDevice(0));
    EXPECT_EQ(frame_[12], c.item);
    EXPECT_EQ(frame_[12 + 1 + c.payload], 32) << "item 32 follows the list";
    EXPECT_EQ(getNumNimbetsInCurrentCycle_ia(), c.listed);
    if (c.item == 26) {
      // The mask starts at byte 15, behind the code and two slot bytes; address a is bit a % 8 of
      // mask byte a / 8. Addresses 30 and 31 give 0xC0 in byte 3, and 32 to 34 give 0x07 in byte
      // 4.
      EXPECT_EQ(frame_[15 + 30 / 8], 0xC0) << "bits 30 to 34 (bytes 3 and 4 of the mask)";
      EXPECT_EQ(frame_[15 + 4], 0x07);
    }
    EXPECT_EQ(len, 12 + 1 + c.payload + 5 + 6);
  }
}

TEST_F(RouterIaRequestTest, TheListGoesRoundRobin) {
  for (uint8_t a = 30; a < 35; ++a) mobile(a);
  freezeAll();
  saveable_data_cflash.router_saveable.numNimbetsAnswersPerCycle = 3;
  plan(router.getDevice(0));
  EXPECT_EQ(bytes(15, 19), (std::vector<uint8_t>{3, 30, 31, 32}));
  plan(router.getDevice(0));
  // The second list resumes behind 32, the last address listed, and wraps to 30 to fill its three
  // places.
  EXPECT_EQ(bytes(15, 19), (std::vector<uint8_t>{3, 33, 34, 30}));
}

// Mobile 9 is created before 7, so the expected order 7, 9 cannot come from the order of creation.
TEST_F(RouterIaRequestTest, ABeaconPairIsListedTogetherLowerAddressFirst) {
  mobile(9);
  mobile(7);
  freezeAll();
  pairs_.pair(7, 9);
  plan(router.getDevice(0));
  EXPECT_EQ(bytes(15, 18), (std::vector<uint8_t>{2, 7, 9}));
}

TEST_F(RouterIaRequestTest, ADistanceBeyondSevenBitsIsCappedAt127Metres) {
  owl(1, 0, 0, 0);
  owl(2, 0, 200000, 0);
  sm(0).maxDistanceM = 0;   // no limit: the beacons' spacing decides
  map().rangeScaleMult = 2;  // the map allows 128 m
  ASSERT_EQ(calcMeasurementDistance(), 128u);
  plan(router.getDevice(0));
  EXPECT_EQ(frame_[3], 127 << 1) << "128 << 1 would wrap to 0";
  // The getter reports the capped 127 as well, so the limit the router works with equals the one
  // it sent, not the 128 calculated above.
  EXPECT_EQ(getRangesMeasureCurrentLimitMeters_ia(), 127u);
}

TEST_F(RouterIaRequestTest, OptionalItems) {
  struct Case {
    const char* name;
    uint8_t testModes;
    uint32_t controlWord;
    uint8_t measurementMode;
    std::vector<uint8_t> head;  // the items before the answer list
    std::vector<uint8_t> afterList;
  };
  const Case cases[] = {
      {"battery test 0", 0x80, 0, 0, {21}, {32}},
      {"two-submaps output", 0, RCW_OUTPUT_MODE_2, 0, {23, 1, 6}, {32}},
      {"measurement mode", 0, 0, 0x11, {}, {28, 0x11, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    mobile(30);
    // Both submaps must exist before freezeAll(), which freezes those present at that moment.
    sm(6);
    sm(1);
    freezeAll();
    // Submap 6 is set as the first and 1 as the second, yet item 23 carries them as 1, 6.
    saveable_data_cflash.router_saveable.m1m2_submap1_id = 6;
    saveable_data_cflash.router_saveable.m1m2_submap2_id = 1;
    saveable_data_cflash.router_saveable.measurement_mode = c.measurementMode;
    router.setControlWord(router.getControlWord() | c.controlWord);
    router.testModes = c.testModes;
    plan(router.getDevice(0));
    // Items begin at byte 14 if the transmitter extension is present, otherwise at byte 12.
    const size_t at = frame_[2] & 0x40 ? 14 : 12;
    EXPECT_EQ(bytes(at, at + c.head.size()), c.head);
    const size_t list = at + c.head.size();
    EXPECT_EQ(frame_[list], 25);
    // With one mobile the list item takes five bytes: code, two slot bytes, count and address.
    EXPECT_EQ(bytes(list + 5, list + 5 + c.afterList.size()), c.afterList);
  }
}

TEST_F(RouterIaRequestTest, TemperatureItemTakesTheReferenceSubmapsCoefficient) {
  mobile(30);
  Submap& a = sm(0);
  Submap& b = sm(4);
  freezeAll();
  b.temperDistanceScaleCoef = 1.012f;
  a.useTemperatureSubmap = 4;
  // With this flag submap 0 sends the coefficient of submap 4 in place of its own: 1.012 becomes
  // 1012, or 0x03F4.
  a.controlWord2 |= SM_CW2_USE_SUBMAP_TEMPERATURE;
  plan(router.getDevice(0));
  EXPECT_EQ(bytes(17, 22), (std::vector<uint8_t>{32, 0, 0xF4, 0x03, 0}));  // 1012
  plan(router.getDevice(0));
  // One submap is served per request, in turn. Submap 4, for which the test sets no such flag,
  // sends 1000 although its own coefficient is 1.012.
  EXPECT_EQ(bytes(17, 22), (std::vector<uint8_t>{32, 4, 0xE8, 0x03, 0})) << "the next submap";
}

TEST_F(RouterIaRequestTest, ATemperatureMeasurementMakesItsBeaconListen) {
  Device* b1 = owl(1, 3, 0, 0);
  owl(2, 3, 1000, 0)->ultrasoundTxFreq = 35000;
  owl(4, 3, 0, 1000)->ultrasoundTxFreq = 39000;
  mobile(30);
  freezeAll();
  calcTimeResetTiming_ia(false);
  setTemperatureMeasureDevice(b1, 3);
  plan(router.getDevice(0));
  // One bit per filter that the listening beacon needs, here for the frequencies of the two other
  // beacons of submap 3.
  const uint8_t mask = static_cast<uint8_t>(1u << packFilterId(getUltrasoundFilterId(35000)) |
                                            1u << packFilterId(getUltrasoundFilterId(39000)));
  // The listening beacon takes a place in the answer list ahead of the mobile, so the count is 2
  // and item 29 starts at byte 18.
  EXPECT_EQ(bytes(15, 18), (std::vector<uint8_t>{2, 1, 30}));
  const uint16_t start = static_cast<uint16_t>(timeResetTiming.nimbetsReplyStartTime_x10us);
  EXPECT_EQ(bytes(18, 23), (std::vector<uint8_t>{29, 1, mask, static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8)}));
  EXPECT_EQ(getOwlSubmapMeasurement_ia().address, 1);
  // A finished measurement hands over no device: the beacon no longer listens.
  setTemperatureMeasureDevice(nullptr, 3);
  plan(router.getDevice(0));
  EXPECT_EQ(bytes(15, 17), (std::vector<uint8_t>{1, 30}));
  EXPECT_EQ(frame_[17], 32);
  EXPECT_EQ(getOwlSubmapMeasurement_ia().address, 0);
}

TEST_F(RouterIaRequestTest, AManualMeasurementMarksItsFirstCycle) {
  owl(5, 0);
  Device* measured = owl(6, 0, 1000, 0);
  freezeAll();
  router.measurementDistancesContext.mode = mdmManual;
  router.measurementDistancesContext.manual_address = 6;
  plan(router.getDevice(0));
  EXPECT_EQ(frame_[2] & 0x40, 0x40);
  // Device 0 is passed to plan(), but the manual measurement overrides it and names device 6.
  EXPECT_EQ(frame_[12], 6) << "the measured device transmits";
  EXPECT_TRUE(measured->waitingTRAnswer());
  // Item 25 lists the other beacon acting as a mobile, then item 33 and no item 32.
  EXPECT_EQ(bytes(14, 19), (std::vector<uint8_t>{25, frame_[15], frame_[16], 1, 5}));
  EXPECT_EQ(frame_[19], 33);
  EXPECT_EQ(frame_[20], 0x80);
  // Item 33 fills bytes 19 to 22, so the free slot item follows at byte 23. Bit 0x80 of its first
  // data byte marks the first cycle and is gone in the second request.
  EXPECT_EQ(frame_[23], 30);
  plan(router.getDevice(0));
  EXPECT_EQ(frame_[20], 0x00);
}

TEST_F(RouterIaRequestTest, TheFirstRequestAfterStartTimesItsCycle) {
  Device* b = owl(1);
  mobile(30);
  // A packet time of zero shows that no record has been calculated yet. freezeAll() is left out
  // because it would calculate one.
  ASSERT_EQ(timeResetTiming.owlPacket_x10us, 0);
  plan(router.getDevice(0));
  EXPECT_EQ(timeResetTiming.owlPacket_x10us, 72);
  EXPECT_TRUE(getDeviceRequestFlag(b, DEV_RQ_SCHEDULE)) << "the new timing goes out in the schedules";
  clearDeviceRequestFlag(b, DEV_RQ_SCHEDULE);
  plan(router.getDevice(0));
  EXPECT_FALSE(getDeviceRequestFlag(b, DEV_RQ_SCHEDULE));
  // Asks for a new calculation at the next request. Jitter mode 2 then moves the beacon start from
  // 500 to 3 * 300 + 500 = 1400, and the change plans the schedules again.
  calcTimeResetTimingNeeded();
  saveable_data_cflash.router_saveable.jitterAndTdmaMode = 0x22;
  plan(router.getDevice(0));
  EXPECT_EQ(timeResetTiming.beaconsReplyStartTime_x10us, 1400);
  EXPECT_TRUE(getDeviceRequestFlag(b, DEV_RQ_SCHEDULE));
}

// ---- booking ---------------------------------------------------------------------------

TEST_F(RouterIaRequestTest, OwlsAreBookedInTheirTurn) {
  threeMobilesFrozen();
  Device* k0 = owl(1);
  Device* k1 = owl(2);
  Device* never = owl(3);
  // The low byte holds the number of cycles and the high byte the turn; a beacon answers when the
  // index modulo the cycles equals its turn. Index 1 gives 1 % 2 = 1 and picks k1, index 2 gives 0
  // and picks k0.
  k0->owlReplySlot = 0x0002;  // two cycles, turn 0
  k1->owlReplySlot = 0x0102;  // two cycles, turn 1
  never->owlReplySlot = 0x0000;  // no cycle count: one cycle
  plan(router.getDevice(0));  // index 0 booked, index 1 coming
  EXPECT_FALSE(k0->waitingTRAnswer());
  EXPECT_TRUE(k1->waitingTRAnswer());
  EXPECT_TRUE(never->waitingTRAnswer());
  EXPECT_EQ(k0->radio_requests_num, 1);
  EXPECT_EQ(k1->radio_requests_num, 0);
  // k1 and the beacon of one cycle did not answer: a radio failure each.
  plan(router.getDevice(0));
  EXPECT_TRUE(k1->getDeviceFlag(DEV_FLAG_RADIO_FAIL));
  EXPECT_TRUE(never->getDeviceFlag(DEV_FLAG_RADIO_FAIL));
  EXPECT_TRUE(k0->waitingTRAnswer());
  EXPECT_FALSE(k0->getDeviceFlag(DEV_FLAG_RADIO_FAIL));
}

TEST_F(RouterIaRequestTest, ASilentMobileLosesItsPosition) {
  threeMobilesFrozen();
  MobileDevice* m = asMobileDevice(router.findDevice(31));
  // Given a valid position first, so that its loss can be seen after the second request.
  m->map_data.posGlobal.mapPosState = ultrasound;
  plan(router.getDevice(0));
  // Mobile 31 is left unconfirmed on purpose: the next plan() takes a booking that is still open
  // as a missing answer.
  for (uint8_t a : {30, 32}) confirmDeviceTimeResetReply_ia(router.findDevice(a));
  set_stream_serial_nimbet(router.findDevice(32));  // whose position went out last
  plan(router.getDevice(0));
  EXPECT_TRUE(m->getDeviceFlag(DEV_FLAG_RADIO_FAIL));
  EXPECT_EQ(m->map_data.posGlobal.mapPosState, notReady);
  EXPECT_EQ(get_stream_serial_nimbet(), m) << "the no-data frame is the silent mobile's";
  EXPECT_FALSE(router.findDevice(30)->getDeviceFlag(DEV_FLAG_RADIO_FAIL));
  EXPECT_TRUE(router.findDevice(30)->waitingTRAnswer()) << "listed again";
}

TEST_F(RouterIaRequestTest, MobileSlotsEndWhereTheAnswersEnd) {
  threeMobilesFrozen();
  plan(router.getDevice(0));
  // An unfrozen map would reserve one more; a frozen one without boost does too.
  EXPECT_EQ(getMaxNimbetsNum_ia(), 4);
  // The slots follow one another without gaps, so the end is the start plus four slot lengths, in
  // units of 10 us.
  EXPECT_EQ(getNimbetsReplyEndTime_x10us(),
            static_cast<uint32_t>(timeResetTiming.nimbetsReplyStartTime_x10us + 4 * timeResetTiming.nimbetsReplyTime_x10us));
}

}  // namespace
