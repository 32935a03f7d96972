// The devices' confirmations of uploads, the inverse system's time-reset answers, the
// oscilloscope's trace packets and the multi-frequency range result's second part.
#include "Device/device_requests.h"
#include "map/send_zones.h"
#include "map/ulto_map.h"
#include "protocols/mb_master.h"
#include "protocols/pi2m_internal.h"
#include "router/router.h"
#include "router/router_ia.h"
#include "router/router_schedule_ia.h"
#include "unit/answers/answers_fixture.h"
#include "unit/oscill/oscill_fixture.h"

namespace {

// These are the function bytes of the injected frames. A kInternal payload begins with a further
// sub-code, which is 7 for the ulto-map confirmations below.
constexpr uint8_t kOwlPos = 95, kSubmapSettings = 96, kZones = 97, kSchedule = 115;
constexpr uint8_t kMobileTr = 113, kBeaconTr = 114, kMfMore = 84, kInternal = 117;

// A short telemetry block: 3300 mV, case 1 with the given lqi.
Bytes telemetry(uint8_t lqi) { return {0xE4, 0x0C, lqi, 1, 0, 0, 0, 0}; }

// Puts one byte before the 8 telemetry bytes and `extra` zeros after them. With the four bytes of
// answerFrame the whole frame is 13 + extra bytes, so extra 44 gives 57.
Bytes withTelemetry(uint8_t byte2, uint8_t lqi, size_t extra = 0) {
  // The braces make a vector holding the one value byte2; parentheses would make byte2 zero
  // elements.
  Bytes p{byte2};
  const Bytes t = telemetry(lqi);
  p.insert(p.end(), t.begin(), t.end());
  p.resize(p.size() + extra, 0);
  return p;
}

class ConfirmationTest : public AnswersTest {
 protected:
  // The callback, the count of awaited zone replies and the time mismatch are globals that these
  // tests change, so they are put back here before the base fixture cleans up.
  void TearDown() override {
    pi2m_take_radio_exchange_callback();
    sendZones2Beacons.numBeaconsRepliesWait = 0;
    setAnswerTimeMismatch_us_ia(0);
    AnswersTest::TearDown();
  }
  // Asking also takes the callback away, so a second call gives false until another confirmation
  // sets it. Call it once for each expected event.
  static bool callbackSet() { return pi2m_take_radio_exchange_callback() != nullptr; }
};

struct ResultCase {
  const char* name;
  bool inverse;
  Bytes frame;
  uint8_t result;
};

// The handler follows the function byte and not the device type, which is why kBeacon can send the
// mobile answers too. Status 0 accepts and the other statuses used here refuse. A beacon
// time-reset answer must be exactly 13 bytes, while the mobile one needs more than its telemetry
// and is accepted at both 57 and 58.
TEST_F(ConfirmationTest, ResultCodes) {
  add(kBeacon);
  const std::vector<ResultCase> cases = {
      {"owl position accepted", false, answerFrame(kBeacon, kOwlPos, {0}), MBA_PROCESSED},
      {"owl position refused by its status", false, answerFrame(kBeacon, kOwlPos, {1}), MBA_REFUSED},
      {"owl position without a status byte", false, answerFrame(kBeacon, kOwlPos, {}), MBA_REFUSED},
      {"submap settings accepted", true, answerFrame(kBeacon, kSubmapSettings, {0}), MBA_PROCESSED},
      {"submap settings refused", true, answerFrame(kBeacon, kSubmapSettings, {4}), MBA_REFUSED},
      {"submap settings without a status byte", true, answerFrame(kBeacon, kSubmapSettings, {}), MBA_REFUSED},
      {"zones accepted", false, answerFrame(kBeacon, kZones, {0}), MBA_PROCESSED},
      {"zones refused", false, answerFrame(kBeacon, kZones, {2}), MBA_REFUSED},
      {"schedule accepted", true, answerFrame(kBeacon, kSchedule, {0}), MBA_PROCESSED},
      {"schedule refused", true, answerFrame(kBeacon, kSchedule, {1}), MBA_REFUSED},
      {"schedule without a status byte", true, answerFrame(kBeacon, kSchedule, {}), MBA_REFUSED},
      {"schedule in the non-inverse system", false, answerFrame(kBeacon, kSchedule, {0}), MBA_NOT_APPLICABLE},
      {"beacon time-reset answer of 13 bytes", true, answerFrame(kBeacon, kBeaconTr, withTelemetry(0, 1)),
       MBA_PROCESSED},
      {"beacon time-reset answer of 14 bytes", true, answerFrame(kBeacon, kBeaconTr, withTelemetry(0, 1, 1)),
       MBA_REFUSED},
      {"beacon time-reset answer of 12 bytes", true, answerFrame(kBeacon, kBeaconTr, Bytes(8, 0)), MBA_REFUSED},
      {"beacon time-reset answer, non-inverse", false, answerFrame(kBeacon, kBeaconTr, withTelemetry(0, 1)),
       MBA_NOT_APPLICABLE},
      {"mobile time-reset answer of its telemetry only", true, answerFrame(kBeacon, kMobileTr, withTelemetry(4, 1)),
       MBA_REFUSED},
      {"short mobile time-reset answer with its submap cases", true,
       answerFrame(kBeacon, kMobileTr, withTelemetry(4, 1, 44)), MBA_PROCESSED},
      {"mobile time-reset answer with a longer body", true,
       answerFrame(kBeacon, kMobileTr, withTelemetry(0, 1, 45)), MBA_PROCESSED},
      {"mobile time-reset answer cut inside its telemetry", true, answerFrame(kBeacon, kMobileTr, Bytes(8, 0)),
       MBA_REFUSED},
      {"mobile time-reset answer, non-inverse", false, answerFrame(kBeacon, kMobileTr, withTelemetry(4, 1)),
       MBA_NOT_APPLICABLE},
      {"ulto-map chunk confirmation", true, answerFrame(kBeacon, kInternal, {7, 46, 0}), MBA_PROCESSED},
      {"ulto-map chunk confirmation without its status", true, answerFrame(kBeacon, kInternal, {7, 46}),
       MBA_REFUSED},
      {"second range part in the inverse system", true, answerFrame(kBeacon, kMfMore, Bytes(9, 0)), MBA_NOT_LISTED},
      {"second range part outside multi-frequency mode", false, answerFrame(kBeacon, kMfMore, Bytes(9, 0)),
       MBA_REFUSED},
  };
  for (const ResultCase& c : cases) {
    // The system mode is set for each row because it can change the result of the same frame, as
    // the schedule rows show.
    setInverse(c.inverse);
    EXPECT_EQ(inject(c.frame), c.result) << c.name;
    // An accepted row may leave a callback set; it is dropped so that it does not reach the next
    // row.
    pi2m_take_radio_exchange_callback();
  }
}

TEST_F(ConfirmationTest, AcceptedConfirmationsEndTheirRequestsAndSetTheCallback) {
  Device* dev = add(kNimbet, kNimbet);
  // Function 95 confirms two kinds of command. mobilePosition is what gets recorded as sent to the
  // device, and it decides which request the confirmation ends; `kept` is a request that must
  // survive.
  struct Case {
    uint8_t function;
    bool mobilePosition;
    uint8_t ended, kept;
  };
  const std::vector<Case> cases = {{kOwlPos, false, DEV_RQ_OWL_POS_FOR_NIMBET, DEV_RQ_NIMBET_POS},
                                   {kOwlPos, true, DEV_RQ_NIMBET_POS, DEV_RQ_OWL_POS_FOR_NIMBET},
                                   {kSubmapSettings, false, DEV_RQ_SUBMAP_SETTINGS, DEV_RQ_ZONE_SETTINGS}};
  for (const Case& c : cases) {
    recordOwlPosCommand(kNimbet, c.mobilePosition);
    setDeviceRequestFlag(dev, c.ended, DEV_RQ_MODE_INTERNAL);
    setDeviceRequestFlag(dev, c.kept, DEV_RQ_MODE_INTERNAL);
    // The refusal comes first, while both requests are up, so the same flags can then show what
    // the acceptance changes.
    EXPECT_EQ(inject(answerFrame(kNimbet, c.function, {3})), MBA_REFUSED);
    EXPECT_TRUE(getDeviceRequestFlag(dev, c.ended)) << "a refusal ends nothing";
    EXPECT_FALSE(callbackSet());
    EXPECT_EQ(inject(answerFrame(kNimbet, c.function, {0})), MBA_PROCESSED);
    EXPECT_FALSE(getDeviceRequestFlag(dev, c.ended)) << int(c.function);
    EXPECT_TRUE(getDeviceRequestFlag(dev, c.kept)) << int(c.function);
    EXPECT_TRUE(callbackSet()) << int(c.function);
    // The kept request of one row is the ended request of the next, so it is cleared to let each
    // row start with only the flags it sets.
    clearDeviceRequestFlag(dev, c.kept);
  }
}

// The counter holds how many devices still owe a reply, so a confirmation sent twice must not be
// taken for the other device's. It goes 2, 1, 1, 0: the repeat is still processed, but its
// sender's request has already ended.
TEST_F(ConfirmationTest, ARepeatedZoneConfirmationCountsOnce) {
  Device* first = add(kNimbet, kNimbet);
  Device* second = add(40, kNimbet);
  for (Device* d : {first, second}) {
    setDeviceRequestFlag(d, DEV_RQ_ZONE_SETTINGS, DEV_RQ_MODE_INTERNAL);
    // The counter is raised by hand together with each flag, so that the two agree at 2 before the
    // first reply.
    sendZones2Beacons.incBeaconsRepliesWait();
  }
  EXPECT_EQ(inject(answerFrame(kNimbet, kZones, {0})), MBA_PROCESSED);
  EXPECT_FALSE(getDeviceRequestFlag(first, DEV_RQ_ZONE_SETTINGS));
  EXPECT_EQ(sendZones2Beacons.numBeaconsRepliesWait, 1);
  EXPECT_EQ(inject(answerFrame(kNimbet, kZones, {0})), MBA_PROCESSED);
  EXPECT_EQ(sendZones2Beacons.numBeaconsRepliesWait, 1) << "the second device's reply is still awaited";
  EXPECT_EQ(inject(answerFrame(40, kZones, {0})), MBA_PROCESSED);
  EXPECT_EQ(sendZones2Beacons.numBeaconsRepliesWait, 0);
}

// A 120-byte ulto map being uploaded to mobile kNimbet, its offset at 92 (a 28-byte
// last chunk outstanding).
class UltoMapConfirmationTest : public ConfirmationTest {
 protected:
  // The global map object is pointed at this fixture's own array, after its former buffer and size
  // are noted for TearDown. Both mobiles get the same offset, 92 of 120, but only kNimbet is named
  // as the one being uploaded to, so a stray change to the other would show.
  void SetUp() override {
    ConfirmationTest::SetUp();
    savedBuffer = ultoMap.ultoMapBuffer;
    savedSize = ultoMap.ultoMapBufferSize;
    ultoMap.ultoMapBuffer = image;
    ultoMap.ultoMapBufferSize = sizeof image;
    mobile = add(kNimbet, kNimbet);
    other = add(40, kNimbet);
    mobile->ultoMapTxOffset = other->ultoMapTxOffset = 92;
    router.nimbetUltoMapUploading = kNimbet;
  }
  // The array is a member of the fixture and goes away with it, so the global must get its former
  // buffer back first; otherwise it would point at freed memory. Address 0 means that no upload is
  // running.
  void TearDown() override {
    ultoMap.ultoMapBuffer = savedBuffer;
    ultoMap.ultoMapBufferSize = savedSize;
    router.nimbetUltoMapUploading = 0;
    ConfirmationTest::TearDown();
  }
  uint8_t image[120] = {};
  uint8_t* savedBuffer = nullptr;
  uint32_t savedSize = 0;
  Device* mobile = nullptr;
  Device* other = nullptr;
};

// The payload is sub-code 7, 28 bytes taken and status 0. The offset goes from 92 to 92 + 28 =
// 120, the full size of the map, and the callback is set even for this last chunk.
TEST_F(UltoMapConfirmationTest, AnAcceptedChunkMovesTheOffsetAndPlansTheNext) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(inject(answerFrame(kNimbet, kInternal, {7, 28, 0})), MBA_PROCESSED);
  // The capture ends before the checks, so that their failure messages reach the real output.
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(mobile->ultoMapTxOffset, 120u);
  EXPECT_TRUE(callbackSet());
  EXPECT_NE(out.find("Send ultomap confirm 0 \r\n"), std::string::npos) << out;
}

// As written the bytes taken were added before the status was looked at, and for any
// listed sender: a refused chunk, or a stray confirmation, skipped part of the map.
TEST_F(UltoMapConfirmationTest, OnlyTheUploadedMobilesAcceptedChunkMovesTheOffset) {
  // Taking 29 bytes would bring the offset to 121, past the 120-byte map. The stray confirmation
  // from 40 is answered as processed, so its result code alone does not show that it was ignored;
  // the offsets do.
  struct Case {
    const char* name;
    uint8_t sender;
    Bytes payload;
    uint8_t result;
  } cases[] = {
      {"a refusing status", kNimbet, {7, 28, 5}, MBA_REFUSED},
      {"more bytes taken than the chunk sent", kNimbet, {7, 29, 0}, MBA_REFUSED},
      {"a mobile whose upload is not running", 40, {7, 28, 0}, MBA_PROCESSED},
      {"no status byte", kNimbet, {7, 28}, MBA_REFUSED},
  };
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    EXPECT_EQ(inject(answerFrame(c.sender, kInternal, c.payload)), c.result) << c.name;
    // No row may move either offset, which also lets all the rows start from the same 92.
    EXPECT_EQ(mobile->ultoMapTxOffset, 92u) << c.name;
    EXPECT_EQ(other->ultoMapTxOffset, 92u) << c.name;
    EXPECT_FALSE(callbackSet()) << c.name;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // Only the first row carries status 5, so this text shows that a refused status is reported on
  // the console too.
  EXPECT_NE(out.find("Send ultomap confirm 5 \r\n"), std::string::npos) << out;
}

TEST_F(ConfirmationTest, InverseTimeResetAnswersBookTheReplyAndTakeTelemetry) {
  // In the non-inverse system these answers are not applicable and would book nothing.
  setInverse(true);
  Device* beacon = add(kBeacon);
  Device* mobile = add(kNimbet, kNimbet);
  for (Device* d : {beacon, mobile}) d->setWaitingTRAnswer(true);
  // A non-zero start value, so that the 0 expected later can only come from the mobile's answer.
  mobile->beaconShortTelemetry.timeResetAnswerFlags = 3;
  EXPECT_EQ(inject(answerFrame(kBeacon, kBeaconTr, withTelemetry(0, 77))), MBA_PROCESSED);
  EXPECT_TRUE(mb_master_oscill_tx_answered());
  EXPECT_FALSE(beacon->waitingTRAnswer());
  EXPECT_EQ(beacon->beaconShortTelemetry.lqi, 77);
  // Lowers the mark left by the beacon, or the check after the mobile's answer could not tell who
  // set it.
  mb_master_set_oscill_tx_answered(false);
  EXPECT_EQ(inject(answerFrame(kNimbet, kMobileTr, withTelemetry(4, 66, 44))), MBA_PROCESSED);
  EXPECT_FALSE(mb_master_oscill_tx_answered()) << "only the stationary beacon's answer marks the transmitter";
  EXPECT_FALSE(mobile->waitingTRAnswer());
  EXPECT_EQ(mobile->beaconShortTelemetry.timeResetAnswerFlags, 0);
  EXPECT_EQ(mobile->beaconShortTelemetry.lqi, 66);
  // The good answer ended the wait, so it is raised again for the refused one. Eight payload bytes
  // are one short of the leading byte plus telemetry.
  mobile->setWaitingTRAnswer(true);
  EXPECT_EQ(inject(answerFrame(kNimbet, kMobileTr, Bytes(8, 0))), MBA_REFUSED);
  EXPECT_TRUE(mobile->waitingTRAnswer()) << "a refused answer books nothing";
}

// An address selected in the router narrows the measurement to that device only when it is a
// mobile. With nothing selected, or with a stationary beacon selected, the sender's value is
// taken; in the non-inverse system it is dropped.
TEST_F(ConfirmationTest, AnswerTimeMismatchIsTheSelectedMobilesOnly) {
  add(kBeacon);
  add(kNimbet, kNimbet);
  add(40, kNimbet);
  // Builds a telemetry block of case 7, whose last four bytes are a signed value, low byte first:
  // -1500 is sent as 24 FA FF FF. It goes straight to the telemetry reader, without frame or CRC,
  // so the sender must already be listed.
  auto mismatch = [](uint8_t sender, int32_t us) {
    // The change to unsigned keeps the bit pattern of a negative value while it is cut into bytes.
    const uint32_t w = static_cast<uint32_t>(us);
    const Bytes t{0xE4, 0x0C, 0, 7, uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    get_short_telemetry_data(router.findDevice(sender), t.data());
  };
  struct Case {
    bool inverse;
    uint8_t selected, sender;
    int32_t sent, kept;
  };
  const std::vector<Case> cases = {
      {true, 0, kBeacon, -1500, -1500},  {true, kNimbet, kNimbet, 2500, 2500}, {true, kNimbet, 40, 900, 0},
      {true, kNimbet, kBeacon, 800, 0},  {true, kBeacon, 40, 700, 700},        {false, 0, kBeacon, 600, 0},
  };
  for (const Case& c : cases) {
    // Zero before each row makes an expected 0 mean that the value was not taken, and not that it
    // was left from the row before.
    setAnswerTimeMismatch_us_ia(0);
    setInverse(c.inverse);
    router.setConsolixSelectedAddress(c.selected);
    mismatch(c.sender, c.sent);
    EXPECT_EQ(answerTimeMismatch_us_ia(), c.kept) << int(c.selected) << " " << int(c.sender);
  }
  // Selects nothing again, so the choice does not outlast the test.
  router.setConsolixSelectedAddress(0);
}

// The payload must be whole items of 9 bytes, and no more than three here: 10 bytes leave a rest,
// 36 are four items, 27 are three. A refused part must keep the delayed confirmation, since the
// receiver has not yet been confirmed.
TEST_F(ConfirmationTest, SecondRangePartConfirmsTheReceiverAndDropsTheDelayedConfirmation) {
  Device* rx = add(kBeacon);
  router.setControlWord(RCW_MULTI_FREQUENCY | RCW_MAP_FROZEN);
  sm(0).setFrozen(true);
  // Multi-frequency mode needs the control bits and the frozen submap set above; without it even a
  // well-sized part is refused.
  ASSERT_TRUE(router.is_MFNIA_Active());
  router.delayedConfirmDevice = rx;
  firstRxBeaconReply_nia = true;
  EXPECT_EQ(inject(answerFrame(kBeacon, kMfMore, Bytes(10, 0))), MBA_REFUSED) << "a partial item";
  EXPECT_EQ(router.delayedConfirmDevice, rx);
  EXPECT_EQ(inject(answerFrame(kBeacon, kMfMore, Bytes(36, 0))), MBA_REFUSED) << "four items";
  EXPECT_EQ(inject(answerFrame(kBeacon, kMfMore, Bytes(27, 0))), MBA_PROCESSED);
  EXPECT_EQ(router.delayedConfirmDevice, nullptr);
  EXPECT_FALSE(firstRxBeaconReply_nia);
}

// Builds on the oscilloscope fixture and not on AnswersTest, so it has to reset the answer module
// and provide inject() itself.
class OscillAnswerTest : public OscillTest {
 protected:
  void SetUp() override {
    OscillTest::SetUp();
    mb_master_answers_init();
  }
  // The payload is a zero byte, the data, the part number and a closing byte, so the part number
  // moves with the data length. A frame is dataBytes + 7 bytes long, which is 39 for a full part
  // of 32.
  static Bytes tracePacket(uint8_t sender, uint8_t part, size_t dataBytes = OSCILL_PART_SIZE) {
    Bytes p(1 + dataBytes, 0);
    p.push_back(part);
    p.push_back(0x42);
    return answerFrame(sender, 89, p);
  }
  static uint8_t inject(const Bytes& f) { return mb_master_process_frame(f.data(), static_cast<uint16_t>(f.size())); }
};

// A packet must have the exact size and come from the receiver named in the request. One data byte
// less or more is refused, and so is a well-formed packet from the transmitter.
TEST_F(OscillAnswerTest, TracePacketsOfThirtyNineBytesGoToTheOscilloscope) {
  request(kRx, 0x04, kTx);
  EXPECT_EQ(tracePacket(kRx, 0).size(), 39u);
  EXPECT_EQ(inject(tracePacket(kRx, 0, OSCILL_PART_SIZE - 1)), MBA_REFUSED);
  EXPECT_EQ(inject(tracePacket(kRx, 0, OSCILL_PART_SIZE + 1)), MBA_REFUSED);
  EXPECT_EQ(inject(tracePacket(kTx, 0)), MBA_REFUSED) << "not the trace's receiver";
  // Sets up a pending read for the receiver, to show that an accepted trace packet ends it like
  // any other answer from that address.
  readRequestAddress = kRx;
  mb_master_processing_request = 0x1000;
  EXPECT_EQ(inject(tracePacket(kRx, 0)), MBA_PROCESSED);
  EXPECT_EQ(mb_master_processing_request, MB_NO_REQUEST);
}

}  // namespace

// Each mobile confirms what it was sent: after a broadcast owl position (42 on every
// mobile) one mobile got its own position (45); the others' late confirmations still
// end their 42, and the addressed one's ends its 45, whatever was sent last.
TEST_F(ConfirmationTest, AnOwlPositionConfirmationClearsWhatItsDeviceWasSent) {
  setInverse(true);
  constexpr uint8_t kOther = 40, kStationary = 50;
  Device* owl = add(kStationary, kBeacon);
  Device* late = add(kNimbet, kNimbet);
  Device* addressed = add(kOther, kNimbet);
  // Plans the broadcast, which raises the owl-position request on both mobiles; the loop below
  // asserts this before relying on it.
  planInvNimbetsOwlPosReplies(owl);
  for (Device* d : {late, addressed}) {
    ASSERT_TRUE(getDeviceRequestFlag(d, DEV_RQ_OWL_POS_FOR_NIMBET));
    // Each mobile now has both requests up, so a confirmation that ended the wrong one would be
    // seen.
    setDeviceRequestFlag(d, DEV_RQ_NIMBET_POS, DEV_RQ_MODE_INTERNAL);
  }
  // The record belongs to one device: it marks kOther as sent its own position and leaves the
  // other mobile with the broadcast. The global set next says the opposite for that late mobile,
  // so going by the last command would end its 45 instead of its 42.
  recordOwlPosCommand(kOther, true);
  mb_master_set_pos_command_for_nimbet(true);  // the last command sent carried a mobile's own position

  EXPECT_EQ(inject(answerFrame(kNimbet, kOwlPos, {0})), MBA_PROCESSED);
  EXPECT_FALSE(getDeviceRequestFlag(late, DEV_RQ_OWL_POS_FOR_NIMBET)) << "the late confirmation ends its 42";
  EXPECT_TRUE(getDeviceRequestFlag(late, DEV_RQ_NIMBET_POS)) << "not the 45 sent to another";

  EXPECT_EQ(inject(answerFrame(kOther, kOwlPos, {0})), MBA_PROCESSED);
  EXPECT_FALSE(getDeviceRequestFlag(addressed, DEV_RQ_NIMBET_POS));
  EXPECT_TRUE(getDeviceRequestFlag(addressed, DEV_RQ_OWL_POS_FOR_NIMBET)) << "its broadcast 42 is still unconfirmed";
}

TEST_F(ConfirmationTest, ANonZeroStatusClearsNothing) {
  static_assert(MBA_REFUSED == 3, "the refusal the host sees");
  // Schedule confirmations apply only in the inverse system; elsewhere their result would be not
  // applicable instead of refused.
  setInverse(true);
  Device* dev = add(kNimbet, kNimbet);
  const uint8_t ids[] = {DEV_RQ_OWL_POS_FOR_NIMBET, DEV_RQ_NIMBET_POS, DEV_RQ_SUBMAP_SETTINGS, DEV_RQ_ZONE_SETTINGS};
  for (uint8_t id : ids) setDeviceRequestFlag(dev, id, DEV_RQ_MODE_INTERNAL);
  sendZones2Beacons.incBeaconsRepliesWait();
  // Two recorded command kinds, four functions and three statuses make 24 refusals in a row. The
  // requests are not raised again in between, so the checks after the loop cover all of them at
  // once.
  for (bool mobilePosition : {false, true}) {
    recordOwlPosCommand(kNimbet, mobilePosition);
    for (uint8_t function : {kOwlPos, kSubmapSettings, kZones, kSchedule}) {
      // 1 and 255 are the ends of the non-zero range, so a status is judged as zero or not,
      // without a special value among those tried.
      for (uint8_t status : {1, 7, 255}) {
        EXPECT_EQ(inject(answerFrame(kNimbet, function, {status})), MBA_REFUSED) << int(function);
        EXPECT_FALSE(callbackSet()) << int(function);
      }
    }
  }
  for (uint8_t id : ids) EXPECT_TRUE(getDeviceRequestFlag(dev, id)) << int(id);
  // The zone refusals must not count as replies either, so the one device is still awaited.
  EXPECT_EQ(sendZones2Beacons.numBeaconsRepliesWait, 1);
}
