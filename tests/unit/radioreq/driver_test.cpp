// The radio driver in-process against the simulated board and radio world: a device
// admitted by its anybody-home answer is read, one request per pass, and a silent
// device's reads come back after their back-off.
#include <cstring>

#include "router/devices_buffered_data.h"
#include "router/router_dev_com.h"
#include "sim/radio/sim_radio_world.h"
#include "unit/radioreq/mb_master_fixture.h"

namespace {

class DriverTest : public MbMasterWorldTest {
 protected:

  // Main-loop passes a millisecond apart: status poll, then the radio step.
  void passes(int n) {
    for (int i = 0; i < n; i++) {
      clock_.advance(0.001);
      if (pi2m_poll_status() && !waitingForReplyOnBroadcast()) router_dev_com_send_needed_radio_request();
    }
  }

  qxsim::SimRadioDevice& admitted(uint8_t address, qxsim::SimAnswerFault fault = qxsim::SimAnswerFault::None) {
    qxsim::SimDeviceIdentity id;
    id.address = address;
    id.hardwareType = 22;
    std::memset(id.cpuId, 0x42, sizeof id.cpuId);
    qxsim::SimRadioDevice& d = world.addDevice(id);
    d.fault = fault;
    set_device_enabled_flag(address);
    console([&] {
      pi2m_anybodyHomeTransmit(0);
      passes(30);
    });
    return d;
  }

  std::vector<uint16_t> heardCodes(const qxsim::SimRadioDevice& d) const {
    std::vector<uint16_t> codes;
    for (const qxsim::SimHeardFrame& h : d.heard)
      if (!h.waking && h.rq.destination == d.id.address) codes.push_back(h.rq.code);
    return codes;
  }
};

TEST_F(DriverTest, AnAdmittedDeviceIsReadInItsRequestOrder) {
  qxsim::SimRadioDevice& d = admitted(5);
  ASSERT_NE(router.findDevice(5), nullptr);
  console([&] { passes(200); });
  const std::vector<uint16_t> codes = heardCodes(d);
  ASSERT_GE(codes.size(), 4u);
  EXPECT_EQ(std::vector<uint16_t>(codes.begin(), codes.begin() + 4),
            (std::vector<uint16_t>{MBR_VERSIONS, MBR_ROUTED_PARAMS, MBR_US_PARAMS, MBR_CONTROL_PARAMS}));
  EXPECT_EQ(router.findDevice(5)->radio_requests_num, codes.size());
}

TEST_F(DriverTest, ASilentDevicesReadsComeBackAfterTheBackOff) {
  qxsim::SimRadioDevice& d = admitted(6, qxsim::SimAnswerFault::Silent);
  ASSERT_NE(router.findDevice(6), nullptr) << "the anybody-home answer still comes";
  console([&] { passes(400); });
  const size_t firstRound = heardCodes(d).size();
  EXPECT_EQ(firstRound, 4u) << "each read once, then every one waits for its retry";
  Device* dev = router.findDevice(6);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->radio_requests_fail_num, 4);
  EXPECT_GT(dev->requestsRepeatDelayedTimeSec, clock_.now());
  for (uint8_t id : {11, 22, 4, 9}) EXPECT_TRUE(router_dev_com_get_access_needed(dev, id)) << int(id);
  // In the frozen cycle a retry waits for a free slot, which only the measurement cycle
  // opens; outside it the retries go as soon as their back-off has passed.
  const bool savedTrack = router.unfrozenTrack;
  router.unfrozenTrack = false;
  console([&] { passes(3000); });
  router.unfrozenTrack = savedTrack;
  EXPECT_GT(heardCodes(d).size(), firstRound) << "the reads came back after the back-off";
}

TEST_F(DriverTest, AnUnusedIdIsClearedWithoutSending) {
  Device* dev = add(7);
  holdTimeResets();
  ASSERT_EQ(router_dev_com_set_access_needed(dev, 6, DEV_RQ_MODE_NORMAL, drsInternal, 0), racEnabled);
  passes(2);
  EXPECT_FALSE(router_dev_com_get_access_needed(dev, 6));
  EXPECT_TRUE(requestTx().empty());
}

TEST_F(DriverTest, AFileIndexThatWouldReachTheResetRegisterIsRefused) {
  Device* dev = add(7);
  holdTimeResets();
  general_devices_buffered_rw_data.deviceFileItem.file_index = 0xB000 - 0xF000 + 0x10000;
  ASSERT_EQ(router_dev_com_set_access_needed(dev, 48, DEV_RQ_MODE_NORMAL, drsInternal, 0), racEnabled);
  passes(2);
  EXPECT_FALSE(router_dev_com_get_access_needed(dev, 48));
  EXPECT_TRUE(requestTx().empty());
  general_devices_buffered_rw_data.deviceFileItem.file_index = 3;
  ASSERT_EQ(router_dev_com_set_access_needed(dev, 48, DEV_RQ_MODE_NORMAL, drsInternal, 0), racEnabled);
  passes(2);
  ASSERT_EQ(requestTx().size(), 1u);
  EXPECT_EQ(requestTx()[0].data[1] | requestTx()[0].data[2] << 8, 0xF003);
}

}  // namespace
