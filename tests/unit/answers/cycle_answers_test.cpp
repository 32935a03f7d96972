// The non-inverse cycle's transmitter answers: the time-reset answer (function 81) and a
// mobile beacon's own position (function 102).
#include <gtest/gtest.h>

#include "Device/mobile_device.h"
#include "answers_fixture.h"
#include "dev_functions/oscill.h"
#include "dev_functions/oscill_state.h"
#include "map/submap.h"
#include "protocols/mb_master.h"
#include "router/beacon_pairs.h"
#include "router/router_nia.h"
#include "router/router_output.h"

namespace {

// Each test starts with a mobile at address 20 that still waits for its confirmation and holds the
// answer flags 3. The crafted time-reset answers carry 0x41 instead, so a test can tell an answer
// that was taken from one that was merely received.
class CycleAnswersTest : public AnswersTest {
 protected:
  static constexpr uint8_t kMobile = 20;

  void SetUp() override {
    AnswersTest::SetUp();
    router_nia_init();
    mobile_ = addMobile(kMobile);
    mobile_->setWaitingTRAnswer(true);
    mobile_->beaconShortTelemetry.timeResetAnswerFlags = 3;
  }
  void TearDown() override {
    // The pair list is shared by the tests, so a pair left for address 20 would be found by a
    // later test. It is emptied for that address before the base teardown runs.
    beaconsCombinations.removeCombinationsHolding(kMobile);
    router_nia_init();
    AnswersTest::TearDown();
  }

  // The 81 answer: flags, answer flags, 8 telemetry bytes, mode, then the blocks.
  static Bytes timeResetAnswer(uint8_t flags, uint8_t mode, const Bytes& blocks) {
    // The fixed part is 11 bytes: flags at 0, answer flags at 1, telemetry at 2 to 9, mode at 10.
    // Blocks start at byte 11, in the order of the mode bits.
    Bytes p{flags, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, mode};
    p.insert(p.end(), blocks.begin(), blocks.end());
    return answerFrame(kMobile, 81, p);
  }
  // A well-formed answer has 14 payload bytes: the source, a zero byte and three 32-bit
  // coordinates in mm, low byte first. A nonzero extra makes the frame too long while its CRC
  // still comes from answerFrame.
  static Bytes positionAnswer(uint8_t source, int32_t x, int32_t y, int32_t z, size_t extra = 0) {
    Bytes p{source, 0};
    for (int32_t v : {x, y, z})
      for (int s = 0; s < 32; s += 8) p.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
    p.resize(p.size() + extra, 0);
    return answerFrame(kMobile, 102, p);
  }

  MobileDevice* mobile_ = nullptr;
};

TEST_F(CycleAnswersTest, TimeResetAnswerIsCheckedWholeBeforeItIsTaken) {
  struct Case {
    const char* name;
    Bytes frame;
    uint8_t result;
    bool taken;     // the answer's telemetry and the transmitter's confirmation
    bool answered;  // the oscilloscope learns that the transmitter answered
  };
  // The mode byte fixes the length: bit 0x01 brings 6 bytes and bit 0x02 brings 12, so mode 0x03
  // needs 18 and is refused with 17. Flags 0x01 and 0x02 are valid answers that count for the
  // oscilloscope but leave the telemetry and the confirmation alone.
  const Case cases[] = {
      {"plain", timeResetAnswer(0, 0, {}), MBA_PROCESSED, true, true},
      {"with angle block", timeResetAnswer(0, 0x01, Bytes(6, 0)), MBA_PROCESSED, true, true},
      {"angle block cut short", timeResetAnswer(0, 0x01, Bytes(5, 0)), MBA_REFUSED, false, false},
      {"imu block", timeResetAnswer(0, 0x02, Bytes(12, 0)), MBA_PROCESSED, true, true},
      {"imu block cut short", timeResetAnswer(0, 0x02, Bytes(11, 0)), MBA_REFUSED, false, false},
      {"imu after the angle block cut short", timeResetAnswer(0, 0x03, Bytes(17, 0)), MBA_REFUSED, false, false},
      {"cut before the mode byte", answerFrame(kMobile, 81, {0, 0x41, 0, 0, 0, 0}), MBA_REFUSED, false, false},
      {"no flags byte", answerFrame(kMobile, 81, {}), MBA_REFUSED, false, false},
      {"nothing more", timeResetAnswer(0x01, 0, {}), MBA_PROCESSED, false, true},
      {"beacons pack", timeResetAnswer(0x02, 0, {}), MBA_PROCESSED, false, true},
      {"from an unlisted sender", answerFrame(kMobile + 1, 81, {0, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0}), MBA_NOT_LISTED,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A taken answer clears the wait and overwrites the flags, so both are set again for each
    // case; otherwise a refused case would be judged by what the case before it left.
    mobile_->setWaitingTRAnswer(true);
    mobile_->beaconShortTelemetry.timeResetAnswerFlags = 3;
    mobile_->controlSettings[7] = 0x01;  // a fused IMU block of 12 bytes
    clear_router_num_ranges_was_read_nia();
    // This brings the count of ranges read to 1, so the return to 0 made by a taken answer can be
    // seen at the end of the loop.
    router_range_read_successful_nia(nullptr, true);
    mb_master_set_oscill_tx_answered(false);
    EXPECT_EQ(inject(c.frame), c.result);
    EXPECT_EQ(mb_master_oscill_tx_answered(), c.answered);
    EXPECT_EQ(mobile_->waitingTRAnswer(), !c.taken);
    EXPECT_EQ(mobile_->beaconShortTelemetry.timeResetAnswerFlags, c.taken ? 0x41 : 3);
    EXPECT_EQ(get_router_num_ranges_was_read_nia(), c.taken ? 0 : 1);
  }
}

TEST_F(CycleAnswersTest, TheBeaconsPackFlagStartsTheRound) {
  ASSERT_EQ(router_output_beacon_coord_send_index(), 0);
  // Flag 0x02 moves the send index from 0 to 1. The mobile keeps waiting, because this answer
  // announces more to come and does not confirm the time reset.
  EXPECT_EQ(inject(timeResetAnswer(0x02, 0, {})), MBA_PROCESSED);
  EXPECT_EQ(router_output_beacon_coord_send_index(), 1);
  EXPECT_TRUE(mobile_->waitingTRAnswer());
}

TEST_F(CycleAnswersTest, AnAngleBlockSetsTheAngleOfAPairOfTypeOne) {
  beaconsCombinations.addCombination(new BeaconsPair(kMobile, 21, false, 30, 0, 0));
  // The angle is the last 16-bit word of the 6-byte block, low byte first: 0x34, 0x12 gives
  // 0x1234. The other four bytes stay zero, so reading the wrong word would give 0.
  EXPECT_EQ(inject(timeResetAnswer(0, 0x01, {0, 0, 0, 0, 0x34, 0x12})), MBA_PROCESSED);
  EXPECT_EQ(beaconsCombinations.findCombination(kMobile)->angleFromBeacon, 0x1234);
}

TEST_F(CycleAnswersTest, TheInverseSystemLeavesTheAnswerAlone) {
  setInverse(true);
  // The same frame is processed in the non-inverse system (the "plain" case above), so the result
  // here comes from the system mode and not from the frame's content.
  EXPECT_EQ(inject(timeResetAnswer(0, 0, {})), MBA_NOT_APPLICABLE);
  EXPECT_TRUE(mobile_->waitingTRAnswer());
}

// The mobile begins at (1000, 1000, 0) mm with the state ultrasound. The reported fixes use other
// coordinates and set the state IMU, so both outcomes, taken and restored, can be told apart.
class PositionAnswerTest : public CycleAnswersTest {
 protected:
  void SetUp() override {
    CycleAnswersTest::SetUp();
    // Submap 0's service area: a 10 m square.
    const PolygonPoint square[] = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
    // The area is given in centimetres and the positions in millimetres. The fix at x = 4000 mm is
    // 400 cm and lies inside the square; x = 40000 mm is 4000 cm and lies outside. The height
    // limits of 1000 cm either way leave z = 200 mm well within range.
    Submap& s = sm(0);
    s.serviceAreaPolygon.allocatePoints(4, square);
    s.setServiceZoneTopHeightCm(1000);
    s.setServiceZoneBottomHeightCm(-1000);
    // The service area belongs to submap 0, so the mobile has to be in that submap for the square
    // to apply to it.
    mobile_->currentSubmapId = 0;
    mobile_->map_data.posGlobal.posMm = Vector3int(1000, 1000, 0);
    mobile_->map_data.posGlobal.mapPosState = ultrasound;
    mobile_->map_data.usb_transmit_needed = false;
  }
};

TEST_F(PositionAnswerTest, AFixInsideTheServiceAreaIsTaken) {
  EXPECT_EQ(inject(positionAnswer(1, 4000, 5000, 200)), MBA_PROCESSED);
  EXPECT_EQ(mobile_->map_data.posGlobal.posMm, Vector3int(4000, 5000, 200));
  EXPECT_EQ(mobile_->map_data.posGlobal.mapPosState, IMU);
  EXPECT_TRUE(mobile_->map_data.usb_transmit_needed);
}

TEST_F(PositionAnswerTest, AFixOutsideTheServiceAreaRestoresThePreviousPosition) {
  // The result is still MBA_PROCESSED, because the frame itself is valid; it is the position that
  // is turned down. The state must come back together with the coordinates, or the old position
  // would be labelled as an IMU fix.
  EXPECT_EQ(inject(positionAnswer(1, 40000, 5000, 200)), MBA_PROCESSED);
  EXPECT_EQ(mobile_->map_data.posGlobal.posMm, Vector3int(1000, 1000, 0));
  EXPECT_EQ(mobile_->map_data.posGlobal.mapPosState, ultrasound);
}

TEST_F(PositionAnswerTest, WrongSizeSourceOrSenderChangesNothing) {
  // Beacon 30 is listed, so the refusal of its frame cannot come from an unknown address.
  beaconIn(30, 0);
  Bytes fromBeacon = positionAnswer(1, 4000, 5000, 0);
  fromBeacon[0] = 30;
  // The sender byte is covered by the CRC, so the CRC is computed again over all but the last two
  // bytes. Without this the frame would fail on its checksum and the sender check would go
  // untested.
  set_crc16(fromBeacon.data(), static_cast<uint8_t>(fromBeacon.size() - 2));
  // In order: source 0, one byte too many, a payload of 5 bytes instead of 14, and a good position
  // sent by a beacon.
  const Bytes cases[] = {positionAnswer(0, 4000, 5000, 0), positionAnswer(1, 4000, 5000, 0, 1),
                         answerFrame(kMobile, 102, {1, 0, 1, 2, 3}), fromBeacon};
  for (const Bytes& f : cases) {
    EXPECT_EQ(inject(f), MBA_REFUSED) << f.size();
    EXPECT_EQ(mobile_->map_data.posGlobal.posMm, Vector3int(1000, 1000, 0));
  }
}

}  // namespace

namespace {

// In a build cycle each range of the transmitter rebuilds its submap as it arrives.
class BuildCycleAnswerTest : public AnswersTest {};

TEST_F(BuildCycleAnswerTest, ARangeOfTheBuildingBeaconUpdatesItsSubmap) {
  // The three beacons stand at (0, 0), (1000, 700) and (2000, 0), a triangle and not a line.
  for (uint8_t a = 30; a <= 32; ++a) {
    Device* b = beaconIn(a, 1, 1000 * (a - 30), 700 * (a % 2));
    b->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  }
  router.unfrozenTrack = true;
  router_nia_init();
  // The pass without a build has to come first: preparing the time reset for beacon 30 is what
  // enters the update mode, and nothing in the loop leaves it.
  for (const bool build : {false, true}) {
    SCOPED_TRACE(build);
    uint8_t frame[TIME_RESET_NIA_BUF];
    if (build) time_reset_prepare_request_nia(router.findDevice(30), frame);
    ASSERT_EQ(isUpdateSubmapMode_NIA(), build);
    map().anySubmapUpdated = false;
    Bytes p(22, 0);
    // The frame comes from receiver 31 and names beacon 30, the one the build request was prepared
    // for.
    p[0] = 30;
    p[1] = 0x10;  // raw 1000 mm
    p[2] = 0x03;
    p[12] = 0xD0;
    p[13] = 0x07;
    EXPECT_EQ(inject(answerFrame(31, 83, p)), MBA_PROCESSED);
    // Both passes process the frame; the submap is marked as updated only when the build is
    // running.
    EXPECT_EQ(map().anySubmapUpdated, build);
  }
}

}  // namespace

namespace {

// The multi-frequency range results reach their own handlers; no multi-frequency cycle
// names transmitters yet, so their items go to nobody.
class MfRangesAnswerTest : public AnswersTest {
 protected:
  void SetUp() override {
    AnswersTest::SetUp();
    router_nia_init();
    rx_ = beaconIn(30, 0);
    rx_->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
    sm(0).setFrozen(true);
  }
  // The whole control word is replaced. The frozen bit is kept in both settings, so the two differ
  // in the multi-frequency bit alone.
  void multiFrequency(bool on) { router.setControlWord(on ? (RCW_MAP_FROZEN | RCW_MULTI_FREQUENCY) : RCW_MAP_FROZEN); }

  Device* rx_ = nullptr;
};

TEST_F(MfRangesAnswerTest, TheLongFormIsTakenOnlyInAMultiFrequencyCycle) {
  struct Case {
    bool mf;
    size_t payload;
    uint8_t result;
    bool confirmed;
  };
  // A frame adds 4 bytes to its payload: address, function and two CRC bytes. So 54 makes 58, and
  // the 26-byte form has the 22-byte payload used by the other range tests.
  const Case cases[] = {
      {true, 54, MBA_PROCESSED, true},  // 58 bytes with the CRC
      {false, 54, MBA_REFUSED, false},  // outside the cycle only the 26-byte form
      {true, 53, MBA_REFUSED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    multiFrequency(c.mf);
    ASSERT_EQ(router.is_MFNIA_Active(), c.mf);
    rx_->setWaitingTRAnswer(true);
    // Set again for each case, since a confirmed answer clears it; a refused one must leave both
    // this flag and the receiver's wait as they were.
    firstRxBeaconReply_nia = true;
    Bytes p(c.payload, 0);
    p[0] = 21;
    p[9] = 0x11;  // short telemetry from byte 3: rssi case
    p[10] = 0x00;
    EXPECT_EQ(inject(answerFrame(30, 83, p)), c.result);
    EXPECT_EQ(rx_->waitingTRAnswer(), !c.confirmed);
    EXPECT_EQ(firstRxBeaconReply_nia, !c.confirmed);
  }
}

TEST_F(MfRangesAnswerTest, TheContinuationNeedsAListedSenderAndTheCycle) {
  struct Case {
    bool inverse;
    bool mf;
    uint8_t sender;
    uint8_t result;
  };
  // The third case has a listed sender but the inverse system, and the fourth an unknown sender in
  // the right cycle. Both end as MBA_NOT_LISTED, while a known sender outside the multi-frequency
  // cycle gets MBA_REFUSED.
  const Case cases[] = {
      {false, true, 30, MBA_PROCESSED},
      {false, false, 30, MBA_REFUSED},
      {true, false, 30, MBA_NOT_LISTED},
      {false, true, 31, MBA_NOT_LISTED},  // the dispatcher knows no such sender
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.result));
    setInverse(c.inverse);
    multiFrequency(c.mf);
    // A taken continuation completes the delayed confirmation: it empties this pointer and ends
    // the wait. Both are armed again for each case.
    router.delayedConfirmDevice = rx_;
    rx_->setWaitingTRAnswer(true);
    EXPECT_EQ(inject(answerFrame(c.sender, 84, Bytes(27, 0))), c.result);
    const bool taken = c.result == MBA_PROCESSED;
    EXPECT_EQ(router.delayedConfirmDevice == nullptr, taken);
    EXPECT_EQ(rx_->waitingTRAnswer(), !taken);
  }
  setInverse(false);
}

}  // namespace

namespace {

// The oscilloscope's receiver hands its range to the oscilloscope, not to the table.
TEST_F(CycleAnswersTest, TheOscilloscopesReceiverRangeGoesToTheOscilloscope) {
  Device* rx = beaconIn(31, 0);
  rx->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  mobile_->currentSubmapId = 0;
  for (const bool scope : {false, true}) {
    SCOPED_TRACE(scope);
    oscill_init();
    oscillState().oscill_device_rx_adr = scope ? 31 : OSCILL_NO_RECEIVER;
    oscillState().oscill_data_rcv_mask16 = 0;
    // The pass without the oscilloscope stores a range from 31. Unless it is cleared, the next
    // pass would find it and seem to have written to the table.
    mobile_->clearAllRanges();
    Bytes p(22, 0);
    p[0] = kMobile;
    p[1] = 0x10;
    p[2] = 0x03;
    EXPECT_EQ(inject(answerFrame(31, 83, p)), MBA_PROCESSED);
    // The mask was set to 0 above, so OSCILL_MASK_NOTHING shows that the range reached the
    // oscilloscope.
    EXPECT_EQ(oscillState().oscill_data_rcv_mask16, scope ? OSCILL_MASK_NOTHING : 0);
    EXPECT_EQ(mobile_->rangesContainer.find(31) != nullptr, !scope);
  }
  // The oscilloscope's state outlives the test; left alone, it would keep 31 as its receiver.
  oscill_init();
}

}  // namespace
