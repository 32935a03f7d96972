// The acknowledgement the board gets for a device's answer that completes a host's
// mode-1 request, by the road the request came on: [0][1] over USB and [3][1] over
// RS485 (the board relays the answer there), [2][1] over UDP (the board relays nothing;
// the modem queues the answer for the UDP requester). The passes are the main loop's:
// after a poll that handed over a host request it polls again before the radio step,
// so the device request sent from within the poll goes to the device once. (A pass that
// skips that second poll sends it twice; the second answer is acknowledged [0][1] and
// the board relays it to USB with request id 0 and mode 0.)
#include "../host/host_fixture.h"
#include "protocols/api_udp.h"
#include "router/router_dev_com.h"
#include "sim/host/host_frame.h"
#include "sim/radio/sim_radio_world.h"

namespace {

constexpr uint8_t kDev = 0x21;

struct AckKindCase {
  ModbusRequestSrc src;
  uint8_t kind;
  int relayedTo;      // the board's road for the relayed answer, 0 for none
  size_t udpQueued;   // replies waiting for the UDP API thread afterwards
};

class HostAckKindsTest : public HostProtoTest, public testing::WithParamInterface<AckKindCase> {
 protected:
  void SetUp() override {
    HostProtoTest::SetUp();
    api_udp_preinit();
    sim.setWorld(&world);
    ASSERT_NE(addKnown(kDev), nullptr);
    qxsim::SimDeviceIdentity id;
    id.address = kDev;
    id.hardwareType = 22;
    world.addDevice(id);
  }
  void TearDown() override {
    sim.setWorld(nullptr);
    api_udp_preinit();
    HostProtoTest::TearDown();
  }

  // Main-loop passes a millisecond apart: the status poll, then the radio step.
  void passes(int n) {
    quiet([&] {
      for (int i = 0; i < n; i++) {
        clock_.advance(0.001);
        if (pi2m_poll_status() && !pi2m_repeat_read_status_needed()) router_dev_com_send_needed_radio_request();
      }
    });
  }

  std::vector<Bytes> acks() const {
    std::vector<Bytes> out;
    for (const qxsim::SimRequest& r : sim.requestsOf(MBC_ANSWER_ACK)) out.push_back(r.payload);
    return out;
  }

  qxsim::SimRadioWorld world;
};

TEST_P(HostAckKindsTest, FollowTheRoadOfTheCompletedRequest) {
  const AckKindCase& c = GetParam();
  const Bytes rq = qxsim::hostReadRequest(kDev, 0xFE00, 1);
  if (c.src == MBRQ_UDP) {
    const HostPeer peer{0x0100007F, 40000, 0x1234, 1};
    quiet([&] { process_modbus_request(c.src, rq.data(), static_cast<uint8_t>(rq.size()), peer); });
  } else {
    // Through the board, as the modem's poll takes it.
    ASSERT_TRUE(sim.injectHostRequest(static_cast<uint8_t>(c.src), {}, rq));
  }
  passes(100);
  size_t toDevice = 0;
  for (const qxsim::SimRadioTx& tx : sim.radioTx()) toDevice += tx.address == kDev;
  EXPECT_EQ(toDevice, 1u);
  EXPECT_EQ(acks(), std::vector<Bytes>{Bytes({c.kind, 1})});
  EXPECT_EQ(modbus_get_external_request_source(), MBRQ_NONE) << "the answer ends the lock";
  std::vector<int> relayed;
  for (const qxsim::SimHostDelivery& d : sim.hostDeliveries())
    if (d.relayed) relayed.push_back(d.road);
  EXPECT_EQ(relayed, c.relayedTo ? std::vector<int>{c.relayedTo} : std::vector<int>{});
  EXPECT_EQ(api_udp_replies_queued(), c.udpQueued);
}

INSTANTIATE_TEST_SUITE_P(Roads, HostAckKindsTest,
                         testing::Values(AckKindCase{MBRQ_USB, 0, qxsim::SIM_ROAD_USB, 0},
                                         AckKindCase{MBRQ_RS485, 3, qxsim::SIM_ROAD_RS485, 0},
                                         AckKindCase{MBRQ_UDP, 2, 0, 1}));

}  // namespace
