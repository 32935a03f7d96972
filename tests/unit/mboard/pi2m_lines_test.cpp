// The link's console lines and the records it keeps, as the system prints and keeps them.
#include "mboard_fixture.h"
#include "main/debug_m.h"
#include "router/router.h"

namespace {

using qxsim::Bytes;

// The link with the debug categories of a test switched on, and the devices a test
// adds to the global router taken out again.
class Pi2mLinesTest : public MboardTest {
 protected:
  // The router and debugMode are globals, so what a test leaves there would reach the next one.
  // Entry 0 stays in the list. Each added device is removed by its address before it is deleted,
  // because the address is read from the object and the list must not keep a pointer to freed
  // memory.
  void TearDown() override {
    debugMode.store(0);
    while (router.devicesList.getCount() > 1) {
      Device* dev = router.devicesList.getByIndex(1);
      router.devicesList.remove(dev->address);
      delete dev;
    }
    router.rssiCheckAddress = 0;
    router.unfreezeEndTimeSec = 0.0;
    MboardTest::TearDown();
  }
};

TEST_F(Pi2mLinesTest, TimeOutCountsARadioFailureOnAKnownDeviceAndReportsTheResult) {
  Device* d = router.addDevice(21, amActiveVisible, nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->radio_requests_fail_num, 0);
  sim.injectTimeout(21);
  sim.injectTimeout(99);  // unknown: nothing to count, the result is still sent
  EXPECT_TRUE(pi2m_poll_status());
  EXPECT_TRUE(pi2m_poll_status());
  // Only 21 is in the device list, so two time-outs give one failure count but two results sent to
  // the board.
  EXPECT_EQ(d->radio_requests_fail_num, 1);
  EXPECT_TRUE(d->getDeviceFlag(DEV_FLAG_RADIO_FAIL));
  EXPECT_EQ(sim.requestsOf(MBC_TIMEOUT_RESULT).size(), 2u);
  EXPECT_EQ(sim.queuedItems(), 0u);
}

TEST_F(Pi2mLinesTest, NewCycleEmptiesTheEntriesOfTheRadioLog) {
  for (int i = 0; i < 3; i++) {
    sim.injectDeviceAnswer(static_cast<uint8_t>(i + 1), 1, {1, 2, 3});
    EXPECT_TRUE(pi2m_poll_status());
  }
  ASSERT_EQ(numInputRadioPackets, 3);
  // Shows there is something to clear; otherwise the zero checks below would pass on a log that
  // was never filled.
  ASSERT_NE(inputRadioPackets[0].packet_length_x10us, 0);
  const uint8_t data[1] = {0};
  EXPECT_TRUE(pi2m_cc1101_data_transmit(0, data, 1, RTR_TXMODE_MASTER_RQ, RTA_BROADCAST, PI2M_TX_NEW_CYCLE));
  EXPECT_EQ(numInputRadioPacketsPrev, 3);
  EXPECT_NE(inputRadioPacketsPrev[2].packet_length_x10us, 0);
  // Looks at the whole array, not just the three entries that were in use. The old contents must
  // have been moved to inputRadioPacketsPrev before the clearing, as the check above shows.
  for (const InputRadioPacket& e : inputRadioPackets) {
    EXPECT_EQ(e.packet_length_x10us, 0);
    EXPECT_EQ(e.packet_time_x100us, 0);
  }
}

TEST_F(Pi2mLinesTest, FailedMultiModemReadPrintsBothDumps) {
  sim.injectMultiModemReply({0x33, 1, 2});
  sim.setFault(MBC_MM_REPLY_READ, qxsim::SimFault{qxsim::SimFaultKind::ErrorAnswer, 6, 1});
  std::string out = console([] { EXPECT_TRUE(pi2m_poll_status()); });
  // The error answer [1][0x9b][6][CRC] and then nothing, of the 8 bytes clocked in.
  EXPECT_NE(out.find("Failed multi-modem packet 6 \r\n1 155 6 "), std::string::npos) << out;
  EXPECT_NE(out.find(" 0 0 0 \r\nSent multi-modem packet \r1 27 0 "), std::string::npos) << out;
  // This read has its own wording for a failure, so the general dump must not appear beside it.
  EXPECT_EQ(out.find("Failed packet"), std::string::npos);
  // The failed read leaves the reply in the board's queue, where a later poll can fetch it.
  EXPECT_EQ(sim.queuedItems(), 1u);
}

TEST_F(Pi2mLinesTest, TracesAndPlaceholdersPrintOnlyTheLinesOfTheLink) {
  debugMode.store(0x020 | 0x200 | 0x800);
  const uint8_t d[3] = {0xAB, 0xCD, 0xEF};
  std::string wake = console([&] { EXPECT_TRUE(pi2m_cc1101_wake_data_transmit(0, d, 3, RTR_TXMODE_ANSWER, RTA_BROADCAST, 0)); });
  // rfind with position 0 tests only the start of the text, so this means "begins with".
  EXPECT_EQ(wake.rfind("Send CC1101 waking packet. Size= 3      ", 0), 0u) << wake;
  EXPECT_EQ(countIn(wake, "\r\n"), 1u) << wake;
  EXPECT_EQ(wake.find("ab cd ef"), std::string::npos);

  sim.injectDeviceAnswer(17, 0x55, {17, 3, 9});
  sim.injectHostRequest(1, {}, {255, 3, 0x12});
  std::string poll = console([] { EXPECT_TRUE(pi2m_poll_status()); });
  // The bytes 17, 3, 9 are printed in hex, without the address and signal strength that the board
  // puts in front of them.
  EXPECT_NE(poll.find("Process device answer \r11 03 09 \r\n"), std::string::npos) << poll;
  // Size 5 is the 3 request bytes plus two head bytes: the first argument, 1, and the extra size,
  // 0.
  EXPECT_NE(poll.find("Received external request size: 5"), std::string::npos) << poll;
  EXPECT_EQ(poll.find("Device answer from"), std::string::npos) << poll;
  EXPECT_EQ(poll.find("not served yet"), std::string::npos) << poll;
}

TEST_F(Pi2mLinesTest, FecEnablePrintsTheByteAsReceived) {
  // 2 and 255 show that the byte is printed as a number and not reduced to 0 or 1.
  for (uint8_t fec : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{255}}) {
    sim.setRadioSettings({9, 1, 2, 5, fec, 3, 0x20, 0xA1, 0x07, 0x00});
    std::string out = console([] { EXPECT_TRUE(pi2m_read_cc1101_settings()); });
    EXPECT_NE(out.find("  FEC_Enable: " + std::to_string(fec) + "\r\n"), std::string::npos) << out;
  }
}

}  // namespace
