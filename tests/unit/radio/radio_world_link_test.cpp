// The modem's own motherboard link against the radio world: a frame from the builders
// handed over by the link's transmit command is answered by the device, and the status
// poll reads that answer whole; an anybody-home broadcast with the modem's mask of
// disabled addresses is answered by none of them.
#include <gtest/gtest.h>

#include "protocols/mb_master_frames.h"
#include "sim/radio/sim_radio_world.h"
#include "unit/mboard/mboard_fixture.h"
#include "utils/gen_utils.h"

namespace {

class RadioWorldLinkTest : public MboardTest {
 protected:
  void SetUp() override {
    MboardTest::SetUp();
    sim.setWorld(&world);
  }
  void TearDown() override {
    sim.setWorld(nullptr);
    MboardTest::TearDown();
  }
  // Polls as the main loop does, a millisecond apart.
  void pollFor(int ms) {
    for (int i = 0; i < ms; i++) {
      clock.advance(0.001);
      pi2m_poll_status();
    }
  }
  qxsim::SimRadioWorld world;
};

TEST_F(RadioWorldLinkTest, ATransmittedReadIsAnsweredAndReadByThePoll) {
  qxsim::SimDeviceIdentity id;
  id.address = 5;
  id.major = 6;
  id.minor = 4;
  world.addDevice(id);
  MbMasterFrame f;
  mb_master_build_read(&f, 5, MBR_VERSIONS, 0, 0);
  ASSERT_TRUE(pi2m_cc1101_data_transmit(5, f.bytes + 1, f.length, RTR_TXMODE_MASTER_RQ, RTA_SINGLE, 0));
  pollFor(20);
  ASSERT_EQ(motherboard_cc1101_get_received_size(), 13);
  const uint8_t* a = motherboard_cc1101_buffer_get(0);
  EXPECT_EQ(a[0], 5);
  EXPECT_EQ(a[1], 3);
  EXPECT_EQ(a[3], 4);
  EXPECT_EQ(a[4], 6);
  EXPECT_EQ(calc_crc16(a, 13), 0);
  EXPECT_EQ(sim.requestsOf(8).size(), 1u) << "acknowledged once";
  ASSERT_EQ(world.find(5)->heard.size(), 1u);
  EXPECT_EQ(world.find(5)->heard[0].rq.code, MBR_VERSIONS);
}

TEST_F(RadioWorldLinkTest, AtStartEveryAddressIsDisabledSoNobodyAnswersAnybodyHome) {
  qxsim::SimDeviceIdentity id;
  id.address = 5;
  world.addDevice(id);
  ASSERT_TRUE(pi2m_anybodyHomeTransmit(0));
  const std::vector<qxsim::SimRequest> sent = sim.requestsOf(12);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].payload[0] & (1u << 5), 0u) << "address 5 is disabled in the broadcast's mask";
  pollFor(20);
  EXPECT_TRUE(sim.requestsOf(4).empty()) << "no answer to read";
  EXPECT_EQ(sim.queuedItems(), 0u);
}

}  // namespace
