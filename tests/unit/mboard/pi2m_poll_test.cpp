/*
 * Runs the link's polling and sending functions against a simulated motherboard and checks both
 * ends: the frames the board received and the global records the link filled. A test queues items
 * or sets a fault in the simulator, then calls pi2m_poll_status, which reads the status word and
 * goes on to fetch what it announces. The status word is read before the items are served, so a
 * change caused by serving an item shows up only in the next poll. Time moves only through
 * clock.advance, which makes time-outs and send times exact.
 */
#include <cstring>

#include "mboard_fixture.h"
#include "platform/seams/qx_platform.h"
#include "protocols/mb_slave.h"
#include "protocols/user_payload_2b.h"
#include "soft_functions/cflash.h"

namespace {

using qxsim::Bytes;

// The 17 in this reply is the device number expected in the printed line.
const Bytes kAnybodyHome = {22, 0, 0, 17, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0};

TEST_F(MboardTest, IdlePollSendsTheStatusFrameAndReadsNothingElse) {
  EXPECT_TRUE(pi2m_poll_status());
  ASSERT_EQ(sim.requests().size(), 1u);
  EXPECT_EQ(sim.requests()[0].raw, hexBytes("01 01 07 03 00 00 00 00 00 00 5e b4"));
  EXPECT_EQ(motherBoardStatus.flags, 0u);
  EXPECT_EQ(motherBoardStatus.cc1101_protocol_state, RTR_STATE_IDLE);
  EXPECT_FALSE(pi2m_repeat_read_status_needed());
}

// The items are queued in a different order from the one expected, which shows that the link's own
// order decides. The multi-modem reply is queued first and read last.
TEST_F(MboardTest, OnePollServesEveryItemInOrder) {
  sim.setVoltageMv(3300);
  sim.setFec(true);
  sim.injectMultiModemReply({0x33, 1, 2});
  sim.injectHostRequest(3, {0xAA, 0xBB}, {255, 3, 0x12, 0x01});
  sim.injectDeviceAnswer(17, 0x55, {17, 3, 9, 9});
  sim.injectAnybodyHome(kAnybodyHome);
  sim.injectTimeout(21);
  sim.injectUltoTimeReset(Bytes(25, 7));
  std::string out = console([] { EXPECT_TRUE(pi2m_poll_status()); });
  const std::vector<uint8_t> order = {MBC_STATUS,      MBC_ULTO_TIME_RESET, MBC_TIMEOUT_ADDRESS, MBC_TIMEOUT_RESULT,
                                      MBC_AH_READ,     MBC_AH_REPLY,        MBC_ANSWER_SIZE,     MBC_ANSWER_READ,
                                      MBC_ANSWER_ACK,  MBC_HOST_RQ_SIZE,    MBC_HOST_RQ_READ,    MBC_MM_REPLY_SIZE,
                                      MBC_MM_REPLY_READ};
  EXPECT_EQ(commandOrder(), order);
  EXPECT_EQ(sim.queuedItems(), 0u);
  EXPECT_EQ(sim.requestsOf(MBC_TIMEOUT_RESULT)[0].payload, Bytes({0}));
  EXPECT_EQ(sim.requestsOf(MBC_AH_REPLY)[0].payload, Bytes({dahFailed, 2, 0}));
  // The acknowledgement follows the read, so the board keeps the answer until the link has it.
  EXPECT_EQ(sim.requestsOf(MBC_ANSWER_ACK)[0].payload, Bytes({0, 0}));
  EXPECT_NE(out.find("Anybody home reply for device: 17\r\n"), std::string::npos);
  EXPECT_EQ(orbinodeVcc_mv, 3300);
  EXPECT_TRUE(radioFecIsActive);
  // Of the low nine bits, bits 1 to 8 are set and bit 0 is clear. The higher bits are masked off
  // because this test makes no demand on them.
  EXPECT_EQ(motherBoardStatus.flags & 0x01FF, 0x01FEu);
  EXPECT_TRUE(pi2m_repeat_read_status_needed());
  // Only the 4 data bytes count; the address 17 and the signal strength 0x55 in front of them are
  // kept apart.
  EXPECT_EQ(motherboard_cc1101_get_received_size(), 4);
  EXPECT_EQ(motherboard_cc1101_buffer_byte_get(2), 9);
  EXPECT_EQ(cc1101_last_rssi, 0x55);
  EXPECT_EQ(lastRssiItems[0].address, 17);
  // The extra bytes {0xAA, 0xBB} of the host request are stored separately from the request
  // itself, so index 1 is 0xBB.
  EXPECT_EQ(pi2m_modbus_extra_data()[1], 0xBB);
  EXPECT_EQ(numInputRadioPackets, 1);
  EXPECT_TRUE(pi2m_poll_status());  // nothing left: one frame only
  // 13 requests from the first poll and a single status request from this one.
  EXPECT_EQ(sim.requests().size(), order.size() + 1);
  EXPECT_FALSE(pi2m_repeat_read_status_needed());
}

TEST_F(MboardTest, ItemThatCannotBeReadIsRetriedAtTheNextPoll) {
  sim.injectDeviceAnswer(17, 0x55, {17, 3});
  // The fault lasts for one exchange. Had the link repeated the read within the same poll, it
  // would have got a good answer and acknowledged it, which the checks below rule out.
  sim.setFault(MBC_ANSWER_READ, qxsim::SimFault{qxsim::SimFaultKind::BadCrc, 0, 1});
  std::string out = console([] { EXPECT_TRUE(pi2m_poll_status()); });
  EXPECT_NE(out.find("Failed packet \r"), std::string::npos);
  // The dump shows the request as decimal bytes: start 1, command 7, length 0.
  EXPECT_NE(out.find("Sent packet \r1 7 0 "), std::string::npos);
  EXPECT_TRUE(sim.requestsOf(MBC_ANSWER_ACK).empty());
  EXPECT_EQ(sim.queuedItems(), 1u);
  EXPECT_TRUE(pi2m_poll_status());
  EXPECT_EQ(sim.requestsOf(MBC_ANSWER_ACK).size(), 1u);
  EXPECT_EQ(sim.queuedItems(), 0u);
}

// An answer that stays queued would be announced at every poll and hold up those behind it. Each
// of the four bad sizes must therefore leave the queue in its own poll, whether or not its bytes
// can be used.
TEST_F(MboardTest, MalformedDeviceAnswersDoNotJamTheLink) {
  sim.injectRawDeviceAnswer({});        // size 0: nothing more
  sim.injectRawDeviceAnswer({42});      // size 1
  sim.injectRawDeviceAnswer(Bytes(3000, 1));  // larger than the answer buffer
  sim.injectRawDeviceAnswer(Bytes(9000, 2));  // larger than the frame buffer
  std::string out;
  for (int i = 0; i < 4; i++) out += console([] { EXPECT_TRUE(pi2m_poll_status()); });
  EXPECT_EQ(sim.queuedItems(), 0u);
  EXPECT_NE(out.find("Bad radio answer size: 1 \r\n"), std::string::npos);
  EXPECT_NE(out.find("Bad radio answer size: 3000 \r\n"), std::string::npos);
  EXPECT_NE(out.find("Bad radio answer size: 9000 \r\n"), std::string::npos);
  auto acks = sim.requestsOf(MBC_ANSWER_ACK);
  // The three that were read are acknowledged with the usual [0][0] even though their data is
  // thrown away, since that is how the board gets rid of them.
  ASSERT_EQ(acks.size(), 3u);  // the empty one is not acknowledged
  for (const auto& a : acks) EXPECT_EQ(a.payload, Bytes({0, 0}));
  EXPECT_EQ(sim.requestsOf(MBC_ANSWER_READ).size(), 3u);
  // None of the refused answers may be left looking like received data.
  EXPECT_EQ(motherboard_cc1101_get_received_size(), 0);
}

TEST_F(MboardTest, BadHostRequestsAreDroppedNotHandedOver) {
  // Byte 1 announces 5 extra bytes, but only 2 follow it.
  sim.injectRawHostRequest({1, 5, 0, 0});         // extra size beyond the request
  sim.injectRawHostRequest({1});                  // no extra size byte
  std::string out;
  for (int i = 0; i < 2; i++) {
    out += console([] { EXPECT_TRUE(pi2m_poll_status()); });
    // A dropped request must not ask for another status read, as a request that was handed over
    // does at the end of this test.
    EXPECT_FALSE(pi2m_repeat_read_status_needed());
  }
  EXPECT_NE(out.find("Bad external request size: 4 \r\n"), std::string::npos);
  EXPECT_NE(out.find("Bad external request size: 1 \r\n"), std::string::npos);
  EXPECT_EQ(sim.queuedItems(), 0u);
  // A well-formed request after the bad ones shows that the link still works.
  sim.injectHostRequest(1, {}, {255, 3});
  EXPECT_TRUE(pi2m_poll_status());
  EXPECT_TRUE(pi2m_repeat_read_status_needed());
}

TEST_F(MboardTest, EmptyMultiModemReplyIsNotRead) {
  sim.injectMultiModemReply({});
  EXPECT_TRUE(pi2m_poll_status());
  // The size is asked for, comes back as 0, and the read command is left out; the reply is gone
  // from the queue all the same.
  EXPECT_EQ(sim.requestsOf(MBC_MM_REPLY_SIZE).size(), 1u);
  EXPECT_TRUE(sim.requestsOf(MBC_MM_REPLY_READ).empty());
  EXPECT_EQ(sim.queuedItems(), 0u);
  sim.injectMultiModemReply(Bytes(300, 1));  // read, but too long for its handler
  std::string out = console([] { EXPECT_TRUE(pi2m_poll_status()); });
  // The whole output is compared, so the refusal must be the only line printed.
  EXPECT_EQ(out, "Bad multi-modem packet size: 300 \r\n");
  EXPECT_EQ(sim.queuedItems(), 0u);
}

TEST_F(MboardTest, SingleAddressedRequestOpensAnExchangeThatTimesOut) {
  const uint8_t data[3] = {17, 'R', 1};
  EXPECT_TRUE(pi2m_cc1101_data_transmit(17, data, 3, RTR_TXMODE_MASTER_RQ, RTA_SINGLE, PI2M_TX_NEW_CYCLE));
  ASSERT_EQ(sim.radioTx().size(), 1u);
  EXPECT_EQ(sim.radioTx()[0].timeoutMs, 63);
  EXPECT_EQ(sim.radioTx()[0].data, Bytes(data, data + 3));
  EXPECT_TRUE(pi2m_poll_status());
  EXPECT_EQ(motherBoardStatus.cc1101_protocol_state, RTR_STATE_EXCHANGE);
  // The time-out is 63 ms. After 62 ms the exchange is still open; 2 ms later, at 64 ms, it has
  // run out.
  clock.advance(0.062);
  EXPECT_TRUE(pi2m_poll_status());
  EXPECT_EQ(motherBoardStatus.cc1101_protocol_state, RTR_STATE_EXCHANGE);
  clock.advance(0.002);
  EXPECT_TRUE(pi2m_poll_status());
  EXPECT_EQ(sim.requestsOf(MBC_TIMEOUT_ADDRESS).size(), 1u);
  EXPECT_EQ(sim.requestsOf(MBC_TIMEOUT_RESULT).size(), 1u);
  // The board closed the exchange by itself before this poll read the status, so the same poll
  // that serves the time-out already sees the idle state.
  EXPECT_EQ(motherBoardStatus.cc1101_protocol_state, RTR_STATE_IDLE);
  EXPECT_TRUE(pi2m_poll_status());
  EXPECT_EQ(motherBoardStatus.flags, 0u);
}

TEST_F(MboardTest, AcknowledgedAnswerEndsTheExchange) {
  const uint8_t data[2] = {17, 'R'};
  EXPECT_TRUE(pi2m_cc1101_data_transmit(17, data, 2, RTR_TXMODE_MASTER_RQ, RTA_SINGLE, 0));
  sim.injectDeviceAnswer(17, 0x40, {17, 'R', 0, 0});
  EXPECT_TRUE(pi2m_poll_status());
  EXPECT_EQ(motherBoardStatus.cc1101_protocol_state, RTR_STATE_EXCHANGE);  // the word is read first
  // The acknowledgement sent in the first poll ended the exchange, and this second status read is
  // the first that can show it.
  EXPECT_TRUE(pi2m_poll_status());
  EXPECT_EQ(motherBoardStatus.cc1101_protocol_state, RTR_STATE_IDLE);
  EXPECT_TRUE(pi2m_cc1101_data_transmit(0, data, 2, RTR_TXMODE_MASTER_RQ, RTA_BROADCAST, 0));
  EXPECT_TRUE(pi2m_poll_status());
  EXPECT_EQ(motherBoardStatus.cc1101_protocol_state, RTR_STATE_IDLE);  // broadcasts open none
}

TEST_F(MboardTest, RadioPacketLogStopsAtTenAndMovesWithANewCycle) {
  // Two more answers than the log has room for. The count must stop at the limit while the polls
  // go on succeeding.
  for (int i = 0; i < 12; i++) {
    sim.injectDeviceAnswer(static_cast<uint8_t>(i + 1), 1, {1, 2, 3});
    EXPECT_TRUE(pi2m_poll_status());
  }
  EXPECT_EQ(numInputRadioPackets, PI2M_RADIO_LOG_SIZE);
  const uint8_t data[1] = {0};
  EXPECT_TRUE(pi2m_cc1101_data_transmit(0, data, 1, RTR_TXMODE_MASTER_RQ, RTA_BROADCAST, PI2M_TX_NEW_CYCLE));
  EXPECT_EQ(numInputRadioPackets, 0);
  EXPECT_EQ(numInputRadioPacketsPrev, PI2M_RADIO_LOG_SIZE);
  // The log keeps air time in units of 10 microseconds, so the estimate for 3 data bytes is
  // divided by 10.
  EXPECT_EQ(inputRadioPacketsPrev[0].packet_length_x10us, ccRadioEvaluateTimeForPackage(3) / 10);
}

TEST_F(MboardTest, LastRssiTableReplacesEntryZeroWhenFull) {
  // Fills all eight entries, so that entry i holds address i + 1, with the address also used as
  // the signal strength.
  for (uint8_t a = 1; a <= 8; a++) {
    sim.injectDeviceAnswer(a, a, {a, 3});
    EXPECT_TRUE(pi2m_poll_status());
  }
  // Address 3 is already known, so its entry 2 is updated in place and no other one is given up.
  sim.injectDeviceAnswer(3, 99, {3, 3});
  EXPECT_TRUE(pi2m_poll_status());
  EXPECT_EQ(lastRssiItems[2].rssi, 99);
  // Address 50 is new and the table is full, so it takes entry 0 from address 1. Entry 1 still
  // holds address 2, which shows that nothing was shifted.
  sim.injectDeviceAnswer(50, 77, {50, 3});
  EXPECT_TRUE(pi2m_poll_status());
  EXPECT_EQ(lastRssiItems[0].address, 50);
  EXPECT_EQ(lastRssiItems[0].rssi, 77);
  EXPECT_EQ(lastRssiItems[1].address, 2);
}

TEST_F(MboardTest, RadioSettingsAndVersionsPrintTheirRecords) {
  // The printed order differs from the byte order: the chip type is byte 5 but comes first. Bytes
  // 6 to 9 are the bit rate, low byte first: 0x0007A120 = 500000.
  sim.setRadioSettings({9, 1, 2, 5, 1, 3, 0x20, 0xA1, 0x07, 0x00, 0, 0, 0xEE});
  Bytes v(32, 0);
  v[0] = 6;  // minor
  v[1] = 2;  // major
  v[2] = 3;  // minor2
  for (int i = 0; i < 12; i++) v[6 + i] = static_cast<uint8_t>(0x10 + i);
  sim.setVersions(v);
  std::string out = console([] {
    EXPECT_TRUE(pi2m_read_cc1101_settings());
    EXPECT_TRUE(pi2m_read_versions_settings());
  });
  EXPECT_EQ(out,
            "CC radio settings: \r  Chip type: 3\r\n  Address: 9\r\n  Radio band: 1\r\n  Radio profile: 2\r\n"
            "  Channr: 5\r\n  FEC_Enable: 1\r\n  Bitrate: 500000\r\n"
            "Motherboard versions: \r  Version: v2.63\r\n");
  EXPECT_TRUE(mboardVersionsReady);
  // The expected value holds bytes 6, 8 and 10 of the record, 0x10, 0x12 and 0x14, with byte 6
  // lowest.
  EXPECT_EQ(motherboard_cpu_id(), 0x141210u);
  EXPECT_EQ(ccRadioEvaluateTimeForPackage(0), 546u);
}

TEST_F(MboardTest, FailedReadsAreRepeatedWhenAsked) {
  sim.setFault(MBC_RADIO_SETTINGS, qxsim::SimFault{qxsim::SimFaultKind::ErrorAnswer, 4, 1});
  std::string out = console([] { EXPECT_FALSE(pi2m_read_cc1101_settings()); });
  EXPECT_EQ(out, "Error reply via SPI: 4 \r\nFailed read CC radio settings \r");
  setReadCc1101SettingsNeeded();
  sim.clearCaptures();
  EXPECT_TRUE(pi2m_poll_status());
  EXPECT_TRUE(pi2m_poll_status());
  // The first poll repeats the settings read ahead of its status request. That read succeeds, so
  // the second poll sends the status request alone.
  EXPECT_EQ(commandOrder(), std::vector<uint8_t>({MBC_RADIO_SETTINGS, MBC_STATUS, MBC_STATUS}));

  sim.setFault(MBC_VERSIONS, qxsim::SimFault{qxsim::SimFaultKind::ErrorAnswer, 4, 1});
  setReadMotherboardVersionsNeeded();
  sim.clearCaptures();
  pi2m_passed_1sec();
  pi2m_passed_1sec();
  pi2m_passed_1sec();
  // The first second fails, the next one succeeds and the third has nothing left to do, hence two
  // requests for three calls.
  EXPECT_EQ(commandOrder(), std::vector<uint8_t>({MBC_VERSIONS, MBC_VERSIONS}));
  EXPECT_TRUE(mboardVersionsReady);
}

TEST_F(MboardTest, StatusBlockCarriesTheRouterValues) {
  pi2m_check_status_for_motherboard();
  EXPECT_FALSE(status4Motherboard.changed);  // the router's values match the cleared block
  // Changes the block and not the router, so the next check finds the two different and marks the
  // block for sending. The good poll then takes the mark away.
  status4Motherboard.rssiCheckAddress = 9;
  pi2m_check_status_for_motherboard();
  EXPECT_TRUE(status4Motherboard.changed);
  EXPECT_TRUE(pi2m_poll_status());
  EXPECT_FALSE(status4Motherboard.changed);
}

TEST_F(MboardTest, SendersPutTheirFieldsWhereTheBoardReadsThem) {
  const uint8_t d[3] = {1, 2, 3};
  uint8_t mbAnswer = 0;
  sim.setMbCommandAnswer(2, 0x5C);
  EXPECT_TRUE(pi2m_send_stream_frame(d, 3));
  EXPECT_TRUE(pi2m_send_request_answer(7, 1, d, 3));
  EXPECT_TRUE(pi2m_send_multi_modem_generic_packet(57, d, 3));
  EXPECT_TRUE(pi2m_send_mb_command(2, d, 1, &mbAnswer));
  EXPECT_TRUE(pi2m_anybodyHomeTransmit(1));
  EXPECT_TRUE(pi2m_cc1101_wake_data_transmit(0, d, 3, RTR_TXMODE_ANSWER, RTA_BROADCAST, 0));
  EXPECT_TRUE(pi2m_send_ulto_ah_reply(d, 2));
  EXPECT_TRUE(pi2m_send_multi_modem_telemetry(d, 1));
  EXPECT_TRUE(pi2m_usb_send_data(d, 3));
  EXPECT_TRUE(pi2m_cc1101_reset_to_default(1, 2));
  uint8_t test[4] = {};
  EXPECT_TRUE(pi2m_read_test(4, test));
  EXPECT_EQ(test[3], 3);
  EXPECT_EQ(mbAnswer, 0x5C);
  const auto& r = sim.requests();
  ASSERT_EQ(r.size(), 11u);
  // The size comes first here and in the next two requests, followed by the fields that belong to
  // the command and then the data.
  EXPECT_EQ(r[0].payload, Bytes({3, 1, 2, 3}));
  EXPECT_EQ(r[1].payload, Bytes({3, 7, 1, 1, 2, 3}));
  EXPECT_EQ(r[2].payload, Bytes({3, 57, 0, 1, 2, 3}));
  EXPECT_EQ(r[3].payload, Bytes({1, 2, 1}));
  // 32 bytes of mask hold one bit for each of 256 addresses, and the call's argument 1 comes after
  // them.
  ASSERT_EQ(r[4].payload.size(), 33u);
  // The router's raw disabled-devices mask: every address disabled after construction.
  EXPECT_EQ(Bytes(r[4].payload.begin(), r[4].payload.begin() + 32), Bytes(32, 0xFF));
  EXPECT_EQ(r[4].payload[32], 1);
  // Address 0, size 3 and the data, then transmit mode, addressing and flags. These last three sit
  // behind the data, so their place moves with its size.
  EXPECT_EQ(r[5].payload, Bytes({0, 3, 1, 2, 3, 0, 1, 0}));
  EXPECT_EQ(r[9].payload, Bytes({1, 2}));
  // Oversized payloads are refused before anything is sent.
  uint8_t big[255] = {};
  std::string out = console([&] { EXPECT_FALSE(pi2m_send_stream_frame(big, 255)); });
  EXPECT_EQ(out, "Failed send streaming packet \r");
  EXPECT_EQ(sim.requests().size(), 11u);
}

TEST_F(MboardTest, TimerSyncReadsTheBoardsCycleClock) {
  const uint8_t d[1] = {0};
  EXPECT_TRUE(pi2m_cc1101_data_transmit(0, d, 1, RTR_TXMODE_MASTER_RQ, RTA_BROADCAST, PI2M_TX_NEW_CYCLE));
  clock.advance(0.25);
  // The cycle counts from when the time reset went on air, once its air time passed.
  EXPECT_NEAR(pi2m_timer_sync_get(), 250000.0 - sim.radioAirTimeUs(1 + 5), 1.0);
  sim.setFault(MBC_TIMER_SYNC, qxsim::SimFault{qxsim::SimFaultKind::ErrorAnswer, 1, 1});
  // A failed read returns 0 and reports itself on the console.
  std::string out = console([] { EXPECT_EQ(pi2m_timer_sync_get(), 0u); });
  EXPECT_EQ(out, "Error reply via SPI: 1 \r\nFailed read time from time reset \r");
}

TEST_F(MboardTest, UartAndRadioBusyBitsLastTheirSendTimes) {
  uint8_t frame[100] = {};
  EXPECT_TRUE(pi2m_send_stream_frame(frame, 100));  // 1000 bits at 500000 bit/s: 2 ms
  EXPECT_TRUE(pi2m_poll_status());
  // The UART bit is looked at through the link after a poll has fetched the status. The radio bit
  // further down is taken straight from the simulator and needs no poll.
  EXPECT_TRUE(motherboard_uart_transmitting());
  clock.advance(0.0021);
  EXPECT_TRUE(pi2m_poll_status());
  EXPECT_FALSE(motherboard_uart_transmitting());
  const uint8_t d[1] = {0};
  EXPECT_TRUE(pi2m_cc1101_data_transmit(0, d, 1, RTR_TXMODE_ANSWER, RTA_BROADCAST, 0));
  EXPECT_TRUE(sim.statusWord() & MBS_RADIO_BUSY);
  clock.advance(0.01);
  EXPECT_FALSE(sim.statusWord() & MBS_RADIO_BUSY);
}

}  // namespace

// Sending a queued block takes two things in this order: a time reset and then a good status poll.
// The test tries it without the reset, then with a failed poll, then with both, and expects one
// block, for address 12, only in the last case.
TEST_F(MboardTest, TheFirstGoodPollAfterATimeResetSendsQueuedUserPayloadAs52Bytes) {
  const tsaveable_data_cflash saved = saveable_data_cflash;
  saveable_data_cflash.mode_saveable.userPayloadPacketsToDeviceNum = 1;
  userPayload2BReset();
  std::vector<uint32_t> pauses;
  // Records the pauses asked for, so that their number and length can be checked.
  platform_set_sleep_hook([&](uint32_t us) { pauses.push_back(us); });
  const uint8_t data[] = {0x5A, 0x5B};
  userPayload2BWriteBuffer(12, sizeof data, data);
  userPayload2BWriteBuffer(13, sizeof data, data);

  EXPECT_TRUE(pi2m_poll_status());
  sendUserPayload2BIfNeeded();
  EXPECT_TRUE(sim.requestsOf(MBC_RADIO_TX).empty()) << "no time reset yet";

  pi2m_recalc_time_reset_time_after_status();
  sim.setFault(MBC_STATUS, qxsim::SimFault{qxsim::SimFaultKind::ErrorAnswer, 1, 1});
  console([] { EXPECT_FALSE(pi2m_poll_status()); });
  sendUserPayload2BIfNeeded();
  EXPECT_TRUE(sim.requestsOf(MBC_RADIO_TX).empty()) << "a failed poll does not count";

  EXPECT_TRUE(pi2m_poll_status());
  sendUserPayload2BIfNeeded();
  const auto sent = sim.requestsOf(MBC_RADIO_TX);
  ASSERT_EQ(sent.size(), 1u);
  // Address, length, then the frame: function 116, 0x80, size, data, zeros to 52 bytes.
  Bytes expected = {12, 52, 116, 0x80, 2, 0x5A, 0x5B};
  // The 7 bytes given are filled with zeros up to 54: address, length and the 52-byte frame.
  // Transmit mode and addressing come right after, at 54 and 55.
  expected.resize(2 + 52, 0);
  ASSERT_GE(sent[0].payload.size(), expected.size());
  EXPECT_EQ(Bytes(sent[0].payload.begin(), sent[0].payload.begin() + 54), expected);
  EXPECT_EQ(sent[0].payload[54], RTR_TXMODE_MASTER_RQ);
  EXPECT_EQ(sent[0].payload[55], RTA_SINGLE);
  EXPECT_EQ(pauses, std::vector<uint32_t>{USER_PAYLOAD_2B_PAUSE_US});
  EXPECT_TRUE(userPayload2BDataReady()) << "the second block waits for the next time reset";

  // The hook refers to the local vector pauses, which ends with the test. The payload queue and
  // the settings are global and are put back for the tests that follow.
  platform_set_sleep_hook(nullptr);
  userPayload2BReset();
  saveable_data_cflash = saved;
}
