// How an exchange ends at the router: the answer's signal strength, the time-out of a
// silent device reported by the board, and a device removed after its exchange.
#include "router/router_dev_com.h"
#include "router/router_mb.h"
#include "sim/radio/sim_radio_world.h"
#include "unit/radioreq/mb_master_fixture.h"

namespace {

class ExchangeEndTest : public MbMasterTest {};

TEST_F(ExchangeEndTest, AnswerRssiFollowsTheCheckAddress) {
  struct Case {
    uint8_t check;
    bool flagCleared;
    bool stored;
  } cases[] = {{0, true, true}, {5, true, false}, {9, false, true}};
  Device* dev = add(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.check));
    router.rssiCheckAddress = c.check;
    router.setWorkFlag(0x1, true);
    dev->beaconShortTelemetry.rssi_to_modem = 0;
    router_mb_note_answer_rssi(5, 77);
    EXPECT_EQ(router.getWorkFlag(0x1), !c.flagCleared);
    EXPECT_EQ(dev->beaconShortTelemetry.rssi_to_modem, c.stored ? 77 : 0);
  }
  router.setWorkFlag(0x1, false);
}

// A silent device's read times out at the board; the modem books it as result 11, which
// for a request that may not be retried clears it, and answers the board with its mode.
TEST_F(ExchangeEndTest, ASilentDevicesReadTimesOut) {
  qxsim::SimRadioWorld world;
  sim.setWorld(&world);
  qxsim::SimDeviceIdentity id;
  id.address = 5;
  world.addDevice(id).fault = qxsim::SimAnswerFault::Silent;
  Device* dev = add(5);
  ASSERT_EQ(router_dev_com_set_access_needed(dev, 11, DEV_RQ_MODE_NO_RETRY, drsInternal, 0), racEnabled);
  setRouterCurRequest(5, 11);
  ASSERT_TRUE(mb_master_send_read_standard_rq(5, MBR_VERSIONS));
  EXPECT_EQ(mb_master_processing_request_get(), MBR_VERSIONS);
  for (int i = 0; i < 200; i++) {
    clock_.advance(0.001);
    pi2m_poll_status();
  }
  const std::vector<qxsim::SimRequest> booked = sim.requestsOf(3);
  ASSERT_EQ(booked.size(), 1u);
  EXPECT_EQ(booked[0].payload, hexBytes("01")) << "the request's mode";
  EXPECT_FALSE(router_dev_com_get_access_needed(dev, 11));
  EXPECT_EQ(mb_master_processing_request_get(), MB_PROCESSING_NONE);
  EXPECT_EQ(dev->radio_requests_fail_num, 1);
  sim.setWorld(nullptr);
}

TEST_F(ExchangeEndTest, ADeviceMarkedForRemovalIsRemovedFromUseOnce) {
  add(5);
  add(6);
  setRemoveDeviceAfterExchange(5);
  EXPECT_EQ(router_mb_device_answer_done(6, 0, nullptr, 0), 0);
  EXPECT_EQ(router.findDevice(6)->activity_mode, amActiveVisible) << "another device's answer removes nothing";
  EXPECT_EQ(router_mb_device_answer_done(5, 0, nullptr, 0), 0);
  Device* dev = router.findDevice(5);
  ASSERT_NE(dev, nullptr) << "removal from use keeps the record";
  EXPECT_TRUE(dev->getDeviceFlag(DEV_FLAG_REMOVED_KEPT));
  EXPECT_NE(dev->activity_mode, amActiveVisible);
  EXPECT_EQ(getRemoveDeviceAfterExchange(), MB_NO_DEVICE_REMOVAL);
}

}  // namespace
