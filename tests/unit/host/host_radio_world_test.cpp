// Host requests for a device that travel through the radio world: the simulated host
// asks over a road, the modem answers at once from its buffered data and sends the
// device request, the simulated device answers on air, and its answer comes back to
// the host, relayed by the board, or into the buffered data a later read returns.
#include <algorithm>
#include <cstring>

#include "host_fixture.h"
#include "router/router_dev_com.h"
#include "sim/host/host_frame.h"
#include "sim/host/sim_host.h"
#include "sim/radio/sim_radio_world.h"

namespace {

using qxsim::HostAnswer;

constexpr uint8_t kDev = 0x21;
constexpr uint8_t kRadioRegsId = 3;
constexpr uint8_t kVersionsId = 11;
constexpr uint16_t kRadioRegs = 0x0102;
constexpr uint16_t kVersions = 0xFE00;
constexpr uint16_t kControl = 0x1201;
constexpr size_t kRadioRegsSize = 48;

class HostRadioWorldTest : public HostProtoTest {
 protected:
  void SetUp() override {
    HostProtoTest::SetUp();
    sim.setWorld(&world);
    ASSERT_NE(addKnown(kDev), nullptr);
    qxsim::SimDeviceIdentity id;
    id.address = kDev;
    id.hardwareType = 22;
    id.major = 6;
    id.minor = 4;
    id.minor2 = 1;
    for (uint8_t i = 0; i < sizeof id.cpuId; i++) id.cpuId[i] = static_cast<uint8_t>(kDev + i + 1);
    device = &world.addDevice(id);
  }
  void TearDown() override {
    sim.setWorld(nullptr);
    HostProtoTest::TearDown();
  }

  // Sends rq on road and collects answers until `want` arrived (the bound only stops a
  // broken exchange from hanging the test).
  std::vector<HostAnswer> ask(uint8_t road, const Bytes& rq, size_t want) {
    std::vector<HostAnswer> answers;
    quiet([&] { EXPECT_TRUE(host.request(road, {}, rq, want, 5.0, &answers)); });
    return answers;
  }

  // Main-loop passes with no request; the answers they brought.
  std::vector<HostAnswer> run(int passes) {
    std::vector<HostAnswer> out;
    quiet([&] {
      for (int i = 0; i < passes; i++)
        for (HostAnswer& a : transport.take()) out.push_back(a);
    });
    return out;
  }

  // Frames the device heard with this register code (waking packets left out).
  size_t heard(uint16_t code) const {
    size_t n = 0;
    for (const qxsim::SimHeardFrame& h : device->heard) n += !h.waking && h.rq.code == code;
    return n;
  }

  // The last frame the device heard with this register code; heard(code) >= 1 first.
  const qxsim::SimHeardFrame& lastHeard(uint16_t code) const {
    auto it = std::find_if(device->heard.rbegin(), device->heard.rend(),
                           [code](const qxsim::SimHeardFrame& h) { return !h.waking && h.rq.code == code; });
    return *it;
  }

  static Bytes readAnswer(uint8_t function, const Bytes& data) {
    Bytes b = {kDev, function, static_cast<uint8_t>(data.size())};
    b.insert(b.end(), data.begin(), data.end());
    return withCrc(b);
  }

  qxsim::SimRadioWorld world;
  qxsim::SimRadioDevice* device = nullptr;
  // One pass of the modem's main loop a millisecond apart: the status poll, then the
  // radio step, unless the poll handed over a host request (the loop then polls again
  // at once).
  qxsim::MbInProcessTransport transport{sim, [this] {
                                          clock_.advance(0.001);
                                          if (!pi2m_poll_status() || pi2m_repeat_read_status_needed()) return;
                                          if (!waitingForReplyOnBroadcast()) router_dev_com_send_needed_radio_request();
                                        }};
  qxsim::SimHost host{transport};
};

Bytes registerPage() {
  Bytes page(kRadioRegsSize);
  for (size_t i = 0; i < page.size(); i++) page[i] = static_cast<uint8_t>(0xA0 ^ (i * 7));
  return page;
}

TEST_F(HostRadioWorldTest, AForwardedRegisterReadFillsWhatTheNextBufferedReadReturns) {
  const Bytes page = registerPage();
  device->setPage(kRadioRegs, page);
  constexpr uint8_t kOption = 3;  // the radio option the host asks with goes to the device
  const std::vector<HostAnswer> first =
      ask(qxsim::HOST_ROAD_USB, qxsim::hostReadRequest(kDev, kRadioRegs, 1, kOption), 2);
  ASSERT_EQ(first.size(), 2u);
  // At once: the buffered page (nothing read yet), marked preliminary, with request 3.
  EXPECT_FALSE(first[0].relayed);
  EXPECT_EQ(first[0].bytes, readAnswer(0x7F, Bytes(kRadioRegsSize, 0)));
  EXPECT_EQ(first[0].requestId, kRadioRegsId);
  EXPECT_EQ(first[0].requestMode, 1);
  // Then the device's own answer, relayed to the road that asked.
  EXPECT_TRUE(first[1].relayed);
  EXPECT_TRUE(first[1].crcOk);
  EXPECT_EQ(first[1].bytes, readAnswer(3, page));
  ASSERT_EQ(heard(kRadioRegs), 1u);
  // The driver's own broadcasts (the devices list of the free slot) may follow the read
  // on air, so the read is looked up rather than taken as the last frame heard.
  EXPECT_EQ(lastHeard(kRadioRegs).rq.p2, kOption);
  EXPECT_FALSE(router_dev_com_get_access_needed(router.findDevice(kDev), kRadioRegsId));

  const std::vector<HostAnswer> buffered = ask(qxsim::HOST_ROAD_USB, qxsim::hostReadRequest(kDev, kRadioRegs, 2), 1);
  ASSERT_EQ(buffered.size(), 1u);
  EXPECT_EQ(buffered[0].bytes, readAnswer(3, page));
  EXPECT_EQ(heard(kRadioRegs), 1u) << "a buffered read goes to no device";
}

// The same read on each road in turn: the preliminary answer is the modem's record of
// the device, which the device's own answer to the first read has brought up to date.
struct VersionsCase {
  uint8_t road;
  Bytes preliminaryRecord;
};

TEST_F(HostRadioWorldTest, APreliminaryVersionsReadIsFollowedByTheDevicesOwnAnswerOnItsRoad) {
  const Bytes deviceRecord = {4, 6, 1, 0, 134, 22, 0, 0};  // the simulated device: 6.4.1
  const VersionsCase cases[] = {
      {qxsim::HOST_ROAD_USB, {5, 3, 1, 0, 134, 22, 2, 0}},  // addKnown: 3.5.1
      {qxsim::HOST_ROAD_RS485, deviceRecord},
  };
  for (const VersionsCase& c : cases) {
    const size_t before = heard(kVersions);
    const std::vector<HostAnswer> a = ask(c.road, qxsim::hostReadRequest(kDev, kVersions, 1), 2);
    ASSERT_EQ(a.size(), 2u) << int(c.road);
    EXPECT_FALSE(a[0].relayed);
    EXPECT_EQ(a[0].bytes, readAnswer(0x7F, c.preliminaryRecord));
    EXPECT_EQ(a[0].requestId, kVersionsId);
    EXPECT_EQ(a[0].road, c.road);
    EXPECT_TRUE(a[1].relayed);
    EXPECT_EQ(a[1].road, c.road);
    EXPECT_EQ(a[1].bytes, readAnswer(3, deviceRecord));
    EXPECT_EQ(heard(kVersions), before + 1);
    // The exchange freed the lock, so the other road is served next.
    EXPECT_EQ(modbus_get_external_request_source(), MBRQ_NONE);
  }
}

TEST_F(HostRadioWorldTest, ANoReplyControlWriteIsAcknowledgedThenReportedSentOnAir) {
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<HostAnswer> a =
      ask(qxsim::HOST_ROAD_USB, qxsim::hostWriteRequest(kDev, 17, kControl, 0, 0, data), 2);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].bytes, withCrc({kDev, 17, 0x01, 0x12, 0, 0}));
  EXPECT_EQ(a[1].bytes, withCrc({kDev, 0x7F, 0, 0, 0, 0}));
  EXPECT_FALSE(a[1].relayed);
  // The notice follows the hand-over to the board; the device hears the write once its
  // air time has passed, and no device answer is relayed to the host for it.
  EXPECT_TRUE(run(100).empty());
  ASSERT_EQ(heard(kControl), 1u);
  const qxsim::SimHeardFrame* write = nullptr;
  for (const qxsim::SimHeardFrame& h : device->heard)
    if (h.rq.code == kControl) write = &h;
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(write->rq.function, 16);
  ASSERT_GE(write->rq.data.size(), data.size());
  EXPECT_EQ(Bytes(write->rq.data.begin(), write->rq.data.begin() + static_cast<std::ptrdiff_t>(data.size())), data);
}

}  // namespace
