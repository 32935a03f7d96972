// A request the modem hands to the board while it processes an answer (the versions
// read an announcement brings) starts an exchange that the rest of the pass respects:
// the driver sends nothing over it, though the status read at the pass's start said
// the radio was idle.
#include "protocols/mb_master.h"
#include "unit/radioreq/mb_master_fixture.h"

namespace {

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

}  // namespace
