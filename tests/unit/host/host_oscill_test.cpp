/*
 * Drives the oscilloscope through host reads over USB and checks what comes back: a refusal that
 * also starts the trace mode, then one part of the trace once the parts have been received. A
 * trace read names the receiver in its address byte and the transmitter in its last byte. The
 * fixture adds both devices and resets the oscilloscope before and after a test, because its state
 * is global.
 */
#include "dev_functions/oscill.h"
#include "protocols/mb_frame.h"
#include "router/us_cycle.h"
#include "unit/host/host_fixture.h"

namespace {

class HostOscillTest : public HostProtoTest {
 protected:
  void SetUp() override {
    HostProtoTest::SetUp();
    oscill_init();
    ASSERT_NE(addKnown(kRx), nullptr);
    ASSERT_NE(addKnown(kTx), nullptr);
  }
  void TearDown() override {
    oscill_init();
    ultrasonic_chans_set_mode(US_CHANS_MODE_OFF);
    HostProtoTest::TearDown();
  }
  Bytes traceRead(uint8_t address, uint8_t low) { return withCrc({address, 3, low, 0x03, 0, kTx}); }

  // The receiver's whole trace, byte i of part p being p * 32 + i.
  static void receiveTrace() {
    uint8_t z[OSCILL_REQUEST_SIZE];
    // The packets are fed in after a request has been prepared; the request bytes themselves are
    // not needed.
    oscill_prepare_request(kRx, z);
    for (uint8_t p = 0; p < OSCILL_PARTS; ++p) {
      uint8_t payload[OSCILL_PACKET_PAYLOAD];
      for (uint8_t i = 0; i < OSCILL_PART_SIZE; ++i) payload[i] = static_cast<uint8_t>(p * OSCILL_PART_SIZE + i);
      // Two bytes follow the samples: the part number, and a byte that the read later returns as
      // the stage.
      payload[OSCILL_PART_SIZE] = p;
      payload[OSCILL_PART_SIZE + 1] = 0x40;
      ASSERT_TRUE(oscill_process_data_packet(kRx, payload, sizeof payload));
    }
  }

  static constexpr uint8_t kRx = 5;
  static constexpr uint8_t kTx = 7;
};

TEST_F(HostOscillTest, NotReadyIsErrorThreeThenThePartIsAnswered) {
  send(MBRQ_USB, traceRead(kRx, 0x04));
  auto answers = usbAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].answer[1], 0x83);
  EXPECT_EQ(answers[0].answer[2], MBE_REFUSED);
  EXPECT_TRUE(oscill_active_mode());
  EXPECT_EQ(get_oscill_receiver_device(), kRx);

  receiveTrace();
  sim.clearCaptures();
  // The high nibble picks the part: 0x24 asks for part 2, whose samples run from 64 to 95.
  send(MBRQ_USB, traceRead(kRx, 0x24));
  answers = usbAnswers();
  ASSERT_EQ(answers.size(), 1u);
  const Bytes& a = answers[0].answer;
  ASSERT_EQ(a.size(), 3u + OSCILL_ANSWER_SIZE + 2u);
  EXPECT_EQ(a[1], 3);
  EXPECT_EQ(a[2], OSCILL_ANSWER_SIZE);
  for (uint8_t i = 0; i < OSCILL_PART_SIZE; ++i) ASSERT_EQ(a[3 + i], 2 * OSCILL_PART_SIZE + i) << int(i);
  EXPECT_EQ(a[3 + OSCILL_PART_SIZE], 0) << "saved mask low byte of a whole trace";
  EXPECT_EQ(a[4 + OSCILL_PART_SIZE], 0x40) << "stage byte";
}

TEST_F(HostOscillTest, OnlyLowNibblesThreeToFourteenReachTheOscilloscope) {
  struct Case {
    uint8_t low;
    bool trace;
  };
  // 0x7E passes on its low nibble 14 and 0x81 fails on its low nibble 1, whatever the high nibble
  // says.
  for (const Case c : {Case{0x02, false}, Case{0x03, true}, Case{0x7E, true}, Case{0x0F, false}, Case{0x81, false}}) {
    // Without this reset, the active state left by a trace case would spill into the next case.
    oscill_init();
    sim.clearCaptures();
    send(MBRQ_USB, traceRead(kRx, c.low));
    EXPECT_EQ(oscill_active_timeout(), c.trace) << int(c.low);
    const auto answers = usbAnswers();
    ASSERT_EQ(answers.size(), 1u) << int(c.low);
    EXPECT_EQ(answers[0].answer[2], c.trace ? MBE_REFUSED : MBE_UNKNOWN_CODE) << int(c.low);
  }
}

TEST_F(HostOscillTest, SelfOscillogramRequestOfADeviceIsKept) {
  send(MBRQ_USB, withCrc({kRx, 3, 0x11, 0x23, 0, 0x22}));
  EXPECT_TRUE(selfOscillWasRecently());
  EXPECT_EQ(oscill_self_request_offset(), 0x11);
  EXPECT_EQ(oscill_self_request_parameter(), 0x22);
  // Cleared here, or the mark of the first request would still stand in the check for the modem.
  stopSelfOscill();
  send(MBRQ_USB, withCrc({MB_ADDRESS_MODEM, 3, 0x11, 0x23, 0, 0x22}));
  EXPECT_FALSE(selfOscillWasRecently()) << "not for the modem itself";
}

TEST_F(HostOscillTest, TheModemItselfGetsNoTraceAnswer) {
  send(MBRQ_USB, traceRead(MB_ADDRESS_MODEM, 0x04));
  EXPECT_EQ(answersSent(), 0u);
  EXPECT_FALSE(oscill_active_timeout());
}

}  // namespace
