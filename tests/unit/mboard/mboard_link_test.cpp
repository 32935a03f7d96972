#include "mboard_fixture.h"

namespace {

using qxsim::SimFault;
using qxsim::SimFaultKind;

TEST_F(MboardTest, LinesAreSetUpAsTheBoardExpects) {
  qxwpi::PinBank& b = *sim.pinBank();
  EXPECT_EQ(b.mode[0].load(), INPUT);
  EXPECT_EQ(b.pull[0].load(), PUD_UP);
  EXPECT_EQ(b.pull[7].load(), PUD_DOWN);
  EXPECT_EQ(b.mode[15].load(), OUTPUT);
  EXPECT_EQ(b.out[15].load(), HIGH);
  EXPECT_EQ(b.mode[4].load(), OUTPUT);
  EXPECT_EQ(b.out[4].load(), LOW);
  EXPECT_EQ(b.mode[5].load(), OUTPUT);
  EXPECT_EQ(digitalRead(0), HIGH);  // nobody holds the reset line
}

TEST_F(MboardTest, ResetPulseBootsTheBoardInTheChosenMode) {
  motherboard_reset(MB_NORMAL);
  motherboard_reset(MB_DFU);
  ASSERT_EQ(sim.resets().size(), 2u);
  EXPECT_EQ(sim.resets()[0].bootMode, 0);
  EXPECT_NEAR(sim.resets()[0].pulseSec, 0.5, 1e-6);
  EXPECT_EQ(sim.resets()[1].bootMode, 1);
  EXPECT_FALSE(sim.inReset());
  // The fake clock stands at 1000 s before the resets, and each adds 0.6 s. No real time passes.
  EXPECT_NEAR(clock.now(), 1001.2, 1e-6);  // 500 ms low and 100 ms after, twice
}

TEST_F(MboardTest, ResetLineCountsConsecutiveLowReadings) {
  sim.setRebootRequest(true);
  // Five low readings in a row are not enough; the sixth reports a reset. Were the count kept
  // across the high reading, the second loop would fail at its first step.
  for (int i = 0; i < 5; i++) EXPECT_FALSE(is_mboard_reset_state()) << i;
  sim.setRebootRequest(false);
  EXPECT_FALSE(is_mboard_reset_state());  // one high reading starts the count again
  sim.setRebootRequest(true);
  for (int i = 0; i < 5; i++) EXPECT_FALSE(is_mboard_reset_state()) << i;
  EXPECT_TRUE(is_mboard_reset_state());
  for (int i = 0; i < 200; i++) EXPECT_TRUE(is_mboard_reset_state());
}

TEST_F(MboardTest, TestLineIsRecordedWithTimes) {
  gpio_test1_set(true);
  clock.advance(1.0);
  gpio_test1_set(false);
  ASSERT_EQ(sim.testLine().size(), 2u);
  EXPECT_EQ(sim.testLine()[0].level, 1);
  EXPECT_NEAR(sim.testLine()[1].time - sim.testLine()[0].time, 1.0, 1e-6);
}

TEST_F(MboardTest, ReadyLineMissingBeforeTheRequestIsATxTimeout) {
  // One million reads without ready is exactly the limit, so the request is given up before
  // anything is sent. One read fewer, as in the next test, still succeeds.
  sim.delayReadyReads(1000000);
  std::string out = console([] { EXPECT_EQ(send_motheboard_request(MBC_VERSIONS, nullptr, 0, 32), PI2M_SPI_FAILED); });
  EXPECT_EQ(out, "SPI TX timeout\rFailed SPI exchange \r");
  EXPECT_EQ(spi_tx_timeout_cnt, 1);
  EXPECT_TRUE(sim.requests().empty());
  EXPECT_EQ(send_motheboard_request(MBC_VERSIONS, nullptr, 0, 32), PI2M_OK);  // the line came back
}

TEST_F(MboardTest, ReadyLineLateButInTimeIsNoTimeout) {
  sim.delayReadyReads(999999);
  EXPECT_EQ(send_motheboard_request(MBC_VERSIONS, nullptr, 0, 32), PI2M_OK);
  EXPECT_EQ(spi_tx_timeout_cnt, 0);
}

TEST_F(MboardTest, ReadyLineMissingAfterTheRequestIsAnRxTimeout) {
  // The board takes the request and then withholds ready, so the failure must count as receive and
  // not transmit. The fault is armed for one exchange, which lets the second poll pass.
  sim.setFault(MBC_STATUS, SimFault{SimFaultKind::NoReadyAfter, 0, 1});
  std::string out = console([] { EXPECT_FALSE(pi2m_poll_status()); });
  EXPECT_EQ(out, "SPI RX timeout\rFailed SPI exchange \r");
  EXPECT_EQ(spi_rx_timeout_cnt, 1);
  EXPECT_EQ(spi_tx_timeout_cnt, 0);
  EXPECT_TRUE(pi2m_poll_status());
}

TEST_F(MboardTest, ExchangeWithoutAnswerSendsOnly) {
  uint8_t frame[5];
  uint16_t n = pi2m_build_request(MBC_UART_SPEED, nullptr, 0, frame, sizeof frame);
  sim.delayReadyReads(0);
  // A null answer buffer of size 0 skips the receive half, leaving the board with an answer that
  // nobody has read.
  EXPECT_TRUE(motherboard_spi_exchange(frame, n, nullptr, 0));
  ASSERT_EQ(sim.requests().size(), 1u);
  // The answer was never clocked out; the next request is still taken as one.
  EXPECT_EQ(send_motheboard_request(MBC_VERSIONS, nullptr, 0, 32), PI2M_OK);
}

TEST_F(MboardTest, TransferFailuresAreRetriedEightTimes) {
  // The last field is how many transfers fail. There are eight tries, so after 7 failures the
  // eighth gets through, while 8 failures use them all up.
  sim.setFault(MBC_VERSIONS, SimFault{SimFaultKind::FailRequestXfer, 0, 7});
  EXPECT_EQ(send_motheboard_request(MBC_VERSIONS, nullptr, 0, 32), PI2M_OK);
  // Drops the request that got through above, so that the empty check below speaks for the failing
  // call alone.
  sim.clearCaptures();
  sim.setFault(MBC_VERSIONS, SimFault{SimFaultKind::FailRequestXfer, 0, 8});
  std::string out = console([] { EXPECT_EQ(send_motheboard_request(MBC_VERSIONS, nullptr, 0, 32), PI2M_SPI_FAILED); });
  EXPECT_EQ(out, "Failed SPI exchange \r");
  EXPECT_TRUE(sim.requests().empty());  // the receive half was never tried
  // The answer half has the same limit of eight. All eight faults are spent in the failing call,
  // so the one after it succeeds.
  sim.setFault(MBC_VERSIONS, SimFault{SimFaultKind::FailAnswerXfer, 0, 8});
  EXPECT_EQ(send_motheboard_request(MBC_VERSIONS, nullptr, 0, 32), PI2M_SPI_FAILED);
  EXPECT_EQ(send_motheboard_request(MBC_VERSIONS, nullptr, 0, 32), PI2M_OK);
}

TEST_F(MboardTest, RequestResultsHaveTheirLinesAndCounters) {
  struct Case {
    SimFaultKind kind;
    uint8_t code;
    uint16_t result;
    const char* line;
  };
  // A board error code such as 7 is returned unchanged, but code 0 is mapped to a result of its
  // own. The code in the last two rows does not affect the outcome.
  const Case cases[] = {
      {SimFaultKind::ErrorAnswer, 7, 7, "Error reply via SPI: 7 \r\n"},
      {SimFaultKind::ErrorAnswer, 0, PI2M_ERROR_CODE_ZERO, "Error reply via SPI: 0 \r\n"},
      {SimFaultKind::BadCrc, 3, PI2M_BAD_CRC, "Bad CRC in SPI answer \r"},
      {SimFaultKind::WrongStart, 3, PI2M_BAD_START, "Bad SPI answer command code \r"},
  };
  for (const Case& c : cases) {
    sim.setFault(MBC_TIMER_SYNC, SimFault{c.kind, c.code, 1});
    std::string out = console([&] { EXPECT_EQ(send_motheboard_request(MBC_TIMER_SYNC, nullptr, 0, 4), c.result); });
    EXPECT_EQ(out, c.line);
  }
  // The two error answers share one counter and the bad CRC has its own. The wrong start byte adds
  // to none of the three, and the count of good replies moves only with the clean exchange below.
  EXPECT_EQ(errorSPIreply_cnt, 2u);
  EXPECT_EQ(badSPICRC_cnt, 1u);
  EXPECT_EQ(okSPIreply_cnt, 0u);
  EXPECT_EQ(send_motheboard_request(MBC_TIMER_SYNC, nullptr, 0, 4), PI2M_OK);
  EXPECT_EQ(okSPIreply_cnt, 1u);
}

TEST_F(MboardTest, CommandWithoutAnswerDataSeesItsErrorAnswer) {
  // Even a command that expects no data must read the reply, or this error would go unnoticed. Two
  // lines are printed, one by the exchange and one by the caller.
  sim.setFault(MBC_UART_SPEED, SimFault{SimFaultKind::ErrorAnswer, 9, 1});
  std::string out = console([] { EXPECT_FALSE(pi2m_uart_readjust()); });
  EXPECT_EQ(out, "Error reply via SPI: 9 \r\nFailed send UART settings \r");
  EXPECT_TRUE(pi2m_uart_readjust());
  // Compares the whole frame as the board received it, so a change in any byte of the layout shows
  // up here.
  EXPECT_EQ(sim.requests().back().raw, hexBytes("01 13 04 00 00 00 00 f8 a3"));
}

TEST_F(MboardTest, RequestTooShortForItsSizeFieldGetsALengthError) {
  // Keeps the data pointer valid while the size passed is too small. For MBC_RADIO_TX even one
  // byte is too short, so that row uses size 1.
  const uint8_t one[1] = {0};
  const struct {
    uint8_t cmd;
    uint16_t size;
  } cases[] = {{MBC_STREAM_FRAME, 0}, {MBC_HOST_ANSWER, 0}, {MBC_MB_COMMAND, 0}, {MBC_RADIO_TX, 1}, {MBC_WAKE_TX, 0}};
  for (const auto& c : cases) {
    std::string out = console([&] {
      EXPECT_EQ(send_motheboard_request(c.cmd, one, c.size, 0), qxsim::SIM_ERR_BAD_LENGTH) << int(c.cmd);
    });
    EXPECT_EQ(out, "Error reply via SPI: 3 \r\n") << int(c.cmd);
  }
}

TEST(WiringPiStandIn, WithoutPeerInputsReadAtTheirPullAndExchangesTimeOut) {
  qxwpi::attachPeer(nullptr, nullptr);
  ASSERT_EQ(wiringPiSetup(), 0);
  gpio4motherboard_init();
  EXPECT_EQ(digitalRead(0), HIGH);
  EXPECT_EQ(digitalRead(7), LOW);
  EXPECT_EQ(digitalRead(3), HIGH);
  EXPECT_FALSE(is_mboard_reset_state());
  // Captures through gtest directly because console() belongs to the fixture, which is not used
  // here.
  testing::internal::CaptureStdout();
  EXPECT_EQ(send_motheboard_request(MBC_VERSIONS, nullptr, 0, 32), PI2M_SPI_FAILED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "SPI TX timeout\rFailed SPI exchange \r");
}

TEST(WiringPiStandIn, SetupCanBeMadeToFail) {
  qxwpi::setSetupFails(true);
  EXPECT_EQ(wiringPiSetup(), -1);
  qxwpi::setSetupFails(false);
  EXPECT_EQ(wiringPiSetup(), 0);
}

}  // namespace
