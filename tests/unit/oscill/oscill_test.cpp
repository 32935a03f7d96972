/*
 * Plays the host and the radio side against the oscilloscope module and checks what each leaves in
 * its state. request() selects part, mode code and transmitter and reads an answer back; trace()
 * sends the 'Z' request and then feeds the chosen parts. Part 7 is the turning point: it saves the
 * trace, which later requests read part by part. Module state outlives a single call, so the order
 * of requests, packets and clock steps within a test matters.
 */
#include "unit/oscill/oscill_fixture.h"

namespace {

const uint8_t kAllParts[] = {0, 1, 2, 3, 4, 5, 6, 7};

TEST_F(OscillTest, FirstRequestOfAFreshProgramIsNotReadyAndStartsTheMode) {
  EXPECT_FALSE(oscill_active_mode());
  EXPECT_FALSE(request(kRx, 0x04, kTx));
  EXPECT_TRUE(oscill_active_mode());
  EXPECT_TRUE(oscill_active_timeout());
  EXPECT_TRUE(oscill_transmitter_device(kTx));
  EXPECT_FALSE(oscill_transmitter_device(kRx));
}

// One value of request byte 2 and its effects. Bits 4-6 carry the part and the low bits the mode
// code, and the channels mode is 251 plus that code: 0x73 is part 7, code 3, mode 254. Of the
// parts listed, only part 0 chooses the receiver. 0xA4 has bit 7 set as well and still reads as
// part 2.
struct SelectorCase {
  const char* name;
  uint8_t byte2;
  uint8_t part;
  uint8_t modeCode;
  uint8_t channelsMode;
  bool setsReceiver;
};

class OscillSelectorTest : public OscillTest, public ::testing::WithParamInterface<SelectorCase> {};

TEST_P(OscillSelectorTest, PartModeCodeAndChannelsMode) {
  const SelectorCase& c = GetParam();
  request(kRx, 0x04, kTx);
  trace({0, 1, 2, 3, 4, 5, 6, 7});
  oscill_init();  // keep the trace, forget the receiver
  setCurrentMeasuringDistance(37);
  Answer a;
  request(9, c.byte2, kTx, &a);
  EXPECT_EQ(oscill_mode_code(), c.modeCode);
  EXPECT_EQ(get_general_devices_buffered_rw_data()->w_usound_histogram_mode_code, c.modeCode);
  EXPECT_EQ(ultrasonic_chans_get_mode(), c.channelsMode);
  EXPECT_EQ(get_oscill_receiver_device(), c.setsReceiver ? 9 : 0);
  EXPECT_EQ(oscill_receiver_device(9), c.setsReceiver);
  if (c.part == 3) {
    EXPECT_EQ(a[OSCILL_PART_SIZE], 37);
  }
}

INSTANTIATE_TEST_SUITE_P(Selectors, OscillSelectorTest,
                         ::testing::Values(SelectorCase{"part3code1", 0x31, 3, 1, 252, false},
                                           SelectorCase{"part0code4", 0x04, 0, 4, 255, true},
                                           SelectorCase{"part0code0", 0x00, 0, 0, 251, true},
                                           SelectorCase{"part7code3", 0x73, 7, 3, 254, false},
                                           SelectorCase{"part2code4", 0xA4, 2, 4, 255, false}),
                         [](const ::testing::TestParamInfo<SelectorCase>& i) { return std::string(i.param.name); });

TEST_F(OscillTest, TraceRequestCarriesShiftScaleTransmitterAndModeCode) {
  const uint8_t shiftScale[] = {0x10, 0x00, 0x03};
  oscill_set_shift_and_scale(shiftScale);
  request(kRx, 0x04, kTx);
  uint8_t z[OSCILL_REQUEST_SIZE + 1];
  std::memset(z, 0xEE, sizeof z);
  EXPECT_EQ(oscill_prepare_request(kRx, z), OSCILL_REQUEST_SIZE);
  // Scale byte 3 leaves as 4, and 0x5A is 'Z'. The closing 0xEE lies behind the request and shows
  // that the byte after its end is not written.
  const uint8_t expected[] = {kRx, 0x5A, 0x04, 0x00, 0x00, kTx, 0x10, 0x00, 0x04, 0x00, 0xEE};
  EXPECT_EQ(0, std::memcmp(z, expected, sizeof expected));
}

// Shift little-endian, scale one more than sent; the largest scale byte stays the
// largest scale instead of wrapping to 0.
TEST_F(OscillTest, ShiftAndScaleBytesInTheTraceRequest) {
  const struct {
    uint8_t bytes[3];
    uint8_t shiftLow, shiftHigh, scale;
  } cases[] = {
      {{0x34, 0x12, 0x00}, 0x34, 0x12, 1},
      {{0xFF, 0xFF, 0xFE}, 0xFF, 0xFF, 0xFF},
      {{0x00, 0x80, 0xFF}, 0x00, 0x80, 0xFF},
  };
  for (const auto& c : cases) {
    oscill_set_shift_and_scale(c.bytes);
    uint8_t z[OSCILL_REQUEST_SIZE];
    oscill_prepare_request(kRx, z);
    EXPECT_EQ(z[6], c.shiftLow);
    EXPECT_EQ(z[7], c.shiftHigh);
    EXPECT_EQ(z[8], c.scale) << int(c.bytes[2]);
  }
}

TEST_F(OscillTest, SelfModeSetsTheLastRequestByte) {
  request(kRx, 0x04, kRx);
  EXPECT_TRUE(selfOscillMode());
  uint8_t z[OSCILL_REQUEST_SIZE];
  oscill_prepare_request(kRx, z);
  EXPECT_EQ(z[9], 1);
}

TEST_F(OscillTest, AFullTraceIsReadyPartByPart) {
  EXPECT_FALSE(request(kRx, 0x04, kTx));
  trace({0, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(oscill_saved_mask(), 0);
  EXPECT_EQ(get_general_devices_buffered_rw_data()->rw_us_rx_shift, 0x1234);
  EXPECT_FALSE(oscillDataReceiving());  // the completed trace ends the receive lock
  setCurrentMeasuringDistance(41);
  // Byte 35 by part: shift low and high, saved mask low, range limit, saved mask high,
  // packets arrived since the last such read, nothing.
  const uint8_t extra[OSCILL_PARTS] = {kShiftLow, kShiftHigh, 0, 41, 0, 1, 0, 0};
  for (uint8_t p : kAllParts) {
    Answer a;
    EXPECT_TRUE(request(kRx, static_cast<uint8_t>(p << 4 | 4), kTx, &a)) << int(p);
    for (uint8_t i = 0; i < OSCILL_PART_SIZE; ++i) ASSERT_EQ(a[i], sample(p, i, 1)) << int(p) << " " << int(i);
    EXPECT_EQ(a[OSCILL_PART_SIZE + 1], kStage);
    EXPECT_EQ(a[OSCILL_PART_SIZE], extra[p]) << int(p);
  }
}

TEST_F(OscillTest, PartFiveTellsOnceThatPacketsArrived) {
  request(kRx, 0x04, kTx);
  // Two packets come, yet the byte reads 1: it is a flag that the read clears, not a count.
  trace({0, 7});
  Answer a;
  request(kRx, 0x54, kTx, &a);
  EXPECT_EQ(a[OSCILL_PART_SIZE], 1);
  request(kRx, 0x54, kTx, &a);
  EXPECT_EQ(a[OSCILL_PART_SIZE], 0);
}

TEST_F(OscillTest, AnIncompleteTraceKeepsItsMask) {
  request(kRx, 0x04, kTx);
  trace({0, 1, 7});
  // Each part that arrives clears its bit. Parts 0, 1 and 7 leave bits 2 to 6 set, which is 0x7C,
  // and part 7 saves the trace despite the gaps.
  EXPECT_EQ(oscill_saved_mask(), 0x07C);
  Answer a;
  request(kRx, 0x24, kTx, &a);
  EXPECT_EQ(a[OSCILL_PART_SIZE], 0x7C);
  request(kRx, 0x44, kTx, &a);
  EXPECT_EQ(a[OSCILL_PART_SIZE], 0x00);
  request(kRx, 0x34, kTx, &a);
  for (uint8_t i = 0; i < OSCILL_PART_SIZE; ++i) ASSERT_EQ(a[i], 0) << "part 3 never arrived";
}

TEST_F(OscillTest, PartsBeforeTheLastLockReceiving) {
  request(kRx, 0x04, kTx);
  trace({0, 1});
  EXPECT_TRUE(oscillDataReceiving());
  clock_.advance(0.26);
  EXPECT_FALSE(oscillDataReceiving());
}

TEST_F(OscillTest, ATransmitterChangeWaitsForANewTrace) {
  request(kRx, 0x04, kTx);
  trace({0, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_TRUE(request(kRx, 0x04, kTx));
  // Readiness is decided before the new transmitter takes effect, so this request still reports
  // the old trace and the next one does not.
  EXPECT_TRUE(request(kRx, 0x04, kRx)) << "the change answers as before";
  EXPECT_FALSE(request(kRx, 0x04, kRx));
  trace({0, 1, 2, 3, 4, 5, 6});
  EXPECT_FALSE(request(kRx, 0x04, kRx)) << "no part 7 yet";
  trace({7});
  EXPECT_TRUE(request(kRx, 0x04, kRx));
  // Asking for part 0 also makes 9 the receiver, but a saved trace counts only for the device that
  // sent it.
  EXPECT_FALSE(request(9, 0x04, kRx)) << "the trace is the other receiver's";
}

// A skip count of 2 gives a cycle of three time resets: counters 0, 3 and 6 measure, the two after
// each are skipped. Partial mode stays on throughout, while oscill_active_mode() drops for the
// skipped ones.
TEST_F(OscillTest, PartialModeMeasuresEveryThirdTimeReset) {
  saveable_data_cflash.router_saveable2.oscill_skip_count = 2;
  request(kRx, 0x04, kTx);
  for (uint32_t counter = 0; counter < 9; ++counter) {
    // Renewed in each round, so that a skipped time reset is seen to cancel the temporary unfreeze
    // rather than find it already gone.
    router.unfreezeForTimeMs(2000);
    oscillSetTimeResetCounter(counter);
    const bool measured = counter % 3 == 0;
    EXPECT_TRUE(isSkipOscillPartialMode()) << counter;
    EXPECT_EQ(isSkipOscillMeasure(), !measured) << counter;
    EXPECT_EQ(oscill_active_mode(), measured) << counter;
    EXPECT_EQ(router.isTmpUnfrozen(), measured) << counter;
  }
}

TEST_F(OscillTest, PartialModeNeedsModeCodeFourAndASkipCount) {
  struct Case {
    uint8_t skip;
    uint8_t byte2;
  };
  // Each case meets one of the two conditions and fails the other. Counter 1 would be skipped in
  // partial mode, so the mode staying active shows that no skipping takes place.
  for (const Case c : {Case{0, 0x04}, Case{2, 0x03}}) {
    saveable_data_cflash.router_saveable2.oscill_skip_count = c.skip;
    request(kRx, c.byte2, kTx);
    oscillSetTimeResetCounter(1);
    EXPECT_FALSE(isSkipOscillPartialMode()) << int(c.skip) << " " << int(c.byte2);
    EXPECT_TRUE(oscill_active_mode());
  }
}

TEST_F(OscillTest, TheModeEndsTwoSecondsAfterTheLastRequest) {
  request(kRx, 0x03, kTx);
  request(kRx, 0x04, kTx);
  request(kRx, 0x03, kTx);  // channels mode 254, receiver kept
  clock_.advance(1.9);
  oscill_service();
  EXPECT_TRUE(oscill_active_mode());
  EXPECT_EQ(get_oscill_receiver_device(), kRx);
  EXPECT_EQ(ultrasonic_chans_get_mode(), 254);
  clock_.advance(0.1);
  oscill_service();
  EXPECT_FALSE(oscill_active_mode());
  EXPECT_EQ(get_oscill_receiver_device(), 0);
  EXPECT_FALSE(oscill_receiver_device(kRx));
  EXPECT_EQ(ultrasonic_chans_get_mode(), US_CHANS_MODE_OFF);
}

TEST_F(OscillTest, PacketsOfAnyoneButTheReceiverAreDropped) {
  request(kRx, 0x04, kTx);
  trace({0, 1, 2, 3, 4, 5, 6, 7});
  // Trace number 2 makes foreign samples recognisable: part 3 would begin with 2 * 64 + 21 = 149
  // instead of 85. The foreign part 7 would also replace the stage byte by 0.
  EXPECT_FALSE(packet(kTx, 3, 0, 2));
  EXPECT_FALSE(packet(kTx, 7, 0, 2));
  Answer a;
  request(kRx, 0x34, kTx, &a);
  EXPECT_EQ(a[0], sample(3, 0, 1)) << "the receiver's trace stays";
  EXPECT_EQ(a[OSCILL_PART_SIZE + 1], kStage);
}

TEST_F(OscillTest, WithoutAReceiverPacketsAreDropped) {
  request(kRx, 0x34, kTx);  // part 3 does not choose a receiver
  EXPECT_FALSE(packet(kRx, 7, kStage));
  EXPECT_EQ(oscill_saved_mask(), OSCILL_MASK_NOTHING);
}

TEST_F(OscillTest, PacketsForAnUnlistedOrUnansweredTransmitterAreDropped) {
  // Device 99 is not in the list. The same packet is then offered with a listed transmitter, while
  // its answer is outstanding and after that, so only the transmitter's state decides.
  request(kRx, 0x04, 99);
  EXPECT_FALSE(packet(kRx, 0, 1));
  request(kRx, 0x04, kTx);
  router.findDevice(kTx)->setWaitingTRAnswer(true);
  EXPECT_FALSE(packet(kRx, 0, 1));
  router.findDevice(kTx)->setWaitingTRAnswer(false);
  EXPECT_TRUE(packet(kRx, 0, 1));
  request(kRx, 0x04, 0);  // any transmitter: the modem's own entry is listed
  EXPECT_TRUE(packet(kRx, 1, 1));
}

TEST_F(OscillTest, AShortPacketIsRefused) {
  request(kRx, 0x04, kTx);
  uint8_t p[OSCILL_PACKET_PAYLOAD] = {};
  // The part number is within the shortened length, so this packet would complete a trace if its
  // size were not checked.
  p[OSCILL_PART_SIZE] = 7;
  EXPECT_FALSE(oscill_process_data_packet(kRx, p, OSCILL_PACKET_PAYLOAD - 1));
  EXPECT_FALSE(request(kRx, 0x04, kTx));
  EXPECT_EQ(oscill_saved_mask(), OSCILL_MASK_NOTHING);
}

TEST_F(OscillTest, AdditionalDataSetsOnlyTheChannelsMode) {
  request(kRx, 0x04, kTx);
  // Sent ahead of the 'Z' request that trace() makes, the additional part is held until part 7
  // saves the trace.
  packet(kRx, OSCILL_ADDITIONAL_PART, 0, 3);
  trace({7});
  Answer a;
  // In 0x83 bit 7 asks for the additional data and the low bits give code 3, hence channels mode
  // 251 + 3 = 254. Although the part bits are 0, device 9 does not become the receiver.
  request(9, 0x83, kTx, &a);
  for (uint8_t i = 0; i < OSCILL_PART_SIZE; ++i) ASSERT_EQ(a[i], sample(OSCILL_ADDITIONAL_PART, i, 3)) << int(i);
  EXPECT_EQ(a[OSCILL_PART_SIZE], 0);
  EXPECT_EQ(ultrasonic_chans_get_mode(), 254);
  EXPECT_EQ(oscill_mode_code(), 4);
  EXPECT_EQ(get_oscill_receiver_device(), kRx);
}

// Receivers send the additional part after part 7, once the trace is saved: it is
// shown with that trace, not held back for the next one. An additional part before
// its trace's part 7 still waits for that trace.
TEST_F(OscillTest, AnAdditionalPartAfterPartSevenIsShownWithItsTrace) {
  request(kRx, 0x04, kTx);
  trace({0, 1, 2, 3, 4, 5, 6, 7}, 1);
  packet(kRx, OSCILL_ADDITIONAL_PART, 0, 1);
  EXPECT_TRUE(additionalShownFrom(1));
  trace({0}, 2);
  packet(kRx, OSCILL_ADDITIONAL_PART, 0, 2);
  EXPECT_TRUE(additionalShownFrom(1)) << "trace 2 is not complete yet";
  packet(kRx, 7, kStage, 2);
  EXPECT_TRUE(additionalShownFrom(2));
  trace({}, 3);
  packet(kRx, OSCILL_ADDITIONAL_PART, 0, 3);
  EXPECT_TRUE(additionalShownFrom(2)) << "a new trace request began another trace";
}

TEST_F(OscillTest, AnotherReceiversAdditionalPartIsNotShownWithTheTrace) {
  add(9);
  request(kRx, 0x04, kTx);
  trace({0, 1, 2, 3, 4, 5, 6, 7}, 1);
  packet(kRx, OSCILL_ADDITIONAL_PART, 0, 1);
  request(9, 0x04, kTx);  // part 0 for device 9 makes it the receiver
  packet(9, OSCILL_ADDITIONAL_PART, 0, 2);
  EXPECT_TRUE(additionalShownFrom(1));
}

TEST_F(OscillTest, OptionsChangeNothingElse) {
  // A high nibble of F marks an options request, where byte 5 holds switches and not a
  // transmitter: 0x03 turns both on, 0x02 leaves the lock and clears the extended delay.
  EXPECT_FALSE(request(kRx, 0xF0, 0x03));
  EXPECT_TRUE(oscill_extended_delay_set());
  EXPECT_TRUE(oscill_get_multitx_locked());
  EXPECT_FALSE(oscill_active_timeout());
  EXPECT_EQ(oscill_transmitter(), 0);
  EXPECT_EQ(ultrasonic_chans_get_mode(), US_CHANS_MODE_OFF);
  request(kRx, 0xFF, 0x02);
  EXPECT_FALSE(oscill_extended_delay_set());
  EXPECT_TRUE(oscill_get_multitx_locked());
}

TEST_F(OscillTest, OneBufferForRequestAndAnswer) {
  request(kRx, 0x04, kTx);
  trace({0, 1, 2, 3, 4, 5, 6, 7});
  uint8_t frame[3 + OSCILL_ANSWER_SIZE] = {kRx, 3, 0x04, 3, 0, kTx};
  // The answer starts at frame[3], so its third byte falls on frame[5], where the request keeps
  // the transmitter.
  EXPECT_TRUE(oscill_process_usb_request(kRx, frame, frame + 3));
  EXPECT_EQ(oscill_transmitter(), kTx) << "byte 5 read before the answer overwrote it";
  EXPECT_EQ(frame[3], sample(0, 0, 1));
}

TEST_F(OscillTest, SelfOscillogramWindow) {
  const uint8_t rq[] = {kRx, 3, 0x11, 0x23, 0, 0x22};
  oscill_process_usb_request_selfrcv(kRx, rq);
  EXPECT_EQ(oscill_self_request_offset(), 0x11);
  EXPECT_EQ(oscill_self_request_parameter(), 0x22);
  EXPECT_TRUE(router.isTmpUnfrozen());
  clock_.advance(2.9);
  EXPECT_TRUE(selfOscillWasRecently());
  clock_.advance(0.2);
  EXPECT_FALSE(selfOscillWasRecently());
  // Back to 0.1 s after the request, inside the window again: the check that found it expired must
  // have dropped the stored time.
  clock_.advance(-3.0);
  EXPECT_FALSE(selfOscillWasRecently()) << "the time is forgotten";
  oscill_process_usb_request_selfrcv(kRx, rq);
  request(kRx, 0x04, kTx);
  EXPECT_FALSE(selfOscillWasRecently()) << "a trace request ends the window";
}

TEST_F(OscillTest, RangeResultRestartsTheMaskAndLocksInTheMode) {
  request(kRx, 0x04, kTx);
  trace({0, 1});
  // Parts 0 and 1 have cleared their bits by now; the range result sets the mask back, so the save
  // finds no part to keep.
  oscill_us_range_received();
  oscill_received_data_save();
  EXPECT_EQ(oscill_saved_mask(), OSCILL_MASK_NOTHING) << "nothing is kept of a restarted trace";
  EXPECT_TRUE(oscillDataReceiving());
}

TEST_F(OscillTest, MeasuringDistanceFromTheReceiversSubmaps) {
  EXPECT_EQ(get_oscill_r_m(), 0u);
  request(kRx, 0x04, kTx);
  sm(1).addDevice(kRx, true);
  sm(0).maxDistanceM = sm(1).maxDistanceM = 0;
  EXPECT_EQ(get_oscill_r_m(), 0u) << "no distance limit";
  // Bit 7 goes with a limit held in the low seven bits: 20 m gives 22. With 127 the map's largest
  // range caps the result.
  sm(1).maxDistanceM = 0x80 | 20;
  EXPECT_EQ(get_oscill_r_m(), 22u);
  sm(1).maxDistanceM = 0x80 | 0x7F;
  EXPECT_EQ(get_oscill_r_m(), map().getMaxRangeM());
}

}  // namespace
