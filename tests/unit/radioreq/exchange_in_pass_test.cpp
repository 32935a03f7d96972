// A request the modem hands to the board while it processes an answer (the versions
// read an announcement brings) starts an exchange that the rest of the pass respects:
// the driver sends nothing over it, though the status read at the pass's start said
// the radio was idle. Announcements that come while an answer is awaited have their
// versions reads sent one at a time once the link is free.
#include "protocols/mb_master.h"
#include "unit/answers/answers_fixture.h"
#include "unit/radioreq/mb_master_fixture.h"

namespace {

constexpr uint8_t kMobileType = 23;

class ExchangeInPassTest : public MbMasterTest {};

TEST_F(ExchangeInPassTest, ARequestSentDuringThePollHoldsTheDriverUntilItsAnswer) {
  add(5);
  Device* other = add(6);
  set_device_enabled_flag(5);
  set_device_enabled_flag(6);
  ASSERT_EQ(router_dev_com_set_access_needed(other, 11, DEV_RQ_MODE_NORMAL, drsInternal, 0), racEnabled);
  clock_.advance(0.001);
  console([] { pi2m_poll_status(); });
  ASSERT_NE(motherBoardStatus.cc1101_protocol_state, RTR_STATE_EXCHANGE);
  sim.clearCaptures();
  ASSERT_TRUE(mb_master_send_read_versions_cpu_id(5));
  EXPECT_EQ(motherBoardStatus.cc1101_protocol_state, RTR_STATE_EXCHANGE);
  console([] { EXPECT_FALSE(router_dev_com_send_needed_radio_request()); });
  const std::vector<qxsim::SimRadioTx> tx = sim.radioTx();
  ASSERT_EQ(tx.size(), 1u) << "only the versions read";
  EXPECT_EQ(tx[0].address, 5);
  EXPECT_EQ(mb_master_processing_request_get(), MBR_VERSIONS_CPU_ID) << "the read still awaits its answer";
}

TEST_F(ExchangeInPassTest, ABroadcastStartsNoExchange) {
  clock_.advance(0.001);
  console([] { pi2m_poll_status(); });
  const uint8_t data[] = {1, 2, 3};
  ASSERT_TRUE(pi2m_cc1101_data_transmit(0, data, sizeof data, RTR_TXMODE_MASTER_RQ, RTA_BROADCAST, 0));
  EXPECT_NE(motherBoardStatus.cc1101_protocol_state, RTR_STATE_EXCHANGE);
}

TEST_F(ExchangeInPassTest, AnnouncementsDuringAnExchangeWaitForItsEndOneReadAtATime) {
  for (uint8_t a : {5, 6, 7}) add(a);
  clock_.advance(0.001);
  console([] { pi2m_poll_status(); });
  sim.clearCaptures();
  for (uint8_t a : {5, 6, 7}) {
    const Bytes f = announcement(a);
    ASSERT_TRUE(mb_master_process_general_data(f.data(), static_cast<uint16_t>(f.size())));
  }
  ASSERT_EQ(sim.radioTx().size(), 1u) << "one read while the first is awaited";
  EXPECT_EQ(sim.radioTx()[0].address, 5);
  EXPECT_EQ(mb_master_read_request_address(), 5) << "the awaited answer is still the first device's";
  console([] { EXPECT_FALSE(router_dev_com_send_needed_radio_request()); });
  EXPECT_EQ(sim.radioTx().size(), 1u) << "nothing over the exchange";

  // Each time the status read finds the link free, the next deferred read goes out.
  for (uint8_t expected : {6, 7}) {
    motherBoardStatus.cc1101_protocol_state = RTR_STATE_IDLE;
    sim.clearCaptures();
    console([] { EXPECT_TRUE(router_dev_com_send_needed_radio_request()); });
    const std::vector<qxsim::SimRadioTx> tx = sim.radioTx();
    ASSERT_EQ(tx.size(), 1u);
    EXPECT_EQ(tx[0].address, expected);
    EXPECT_EQ(mb_master_processing_request_get(), MBR_VERSIONS_CPU_ID);
    EXPECT_EQ(mb_master_read_request_address(), expected);
  }
  motherBoardStatus.cc1101_protocol_state = RTR_STATE_IDLE;
  EXPECT_FALSE(mb_master_send_deferred_versions_read()) << "each deferred read goes once";
}

TEST_F(ExchangeInPassTest, ADeferredReadOfADeviceRemovedMeanwhileIsDropped) {
  add(5);
  add(6, kMobileType);  // a removed mobile is deleted, not kept for a return
  clock_.advance(0.001);
  console([] { pi2m_poll_status(); });
  for (uint8_t a : {5, 6}) {
    const Bytes f = announcement(a);
    ASSERT_TRUE(mb_master_process_general_data(f.data(), static_cast<uint16_t>(f.size())));
  }
  router.removeDevice(6, removeFromNet);
  ASSERT_EQ(router.findDevice(6), nullptr);
  motherBoardStatus.cc1101_protocol_state = RTR_STATE_IDLE;
  sim.clearCaptures();
  EXPECT_FALSE(mb_master_send_deferred_versions_read());
  EXPECT_TRUE(sim.radioTx().empty());
}

}  // namespace
