// The router against the in-process simulated motherboard: what the anybody-home
// broadcast, the status poll and the resiliency commands carry.
#include <gtest/gtest.h>

#include "router/radio_resiliency.h"
#include "router/router.h"
#include "unit/mboard/mboard_fixture.h"
#include "support/router_reset.h"

namespace {

using qxsim::Bytes;

// Clears the router state these tests touch both before and after each test. The router is global,
// so a leftover device or mask bit would change the next test's payloads.
class RouterMboardTest : public MboardTest {
 protected:
  void SetUp() override {
    MboardTest::SetUp();
    addressMaskFill(router.devDisabledMask, true);
    router.rssiCheckAddress = 0;
    radio_resiliency_init();
  }
  void TearDown() override {
    qxtest::deleteDevicesButModem(router);
    addressMaskFill(router.devDisabledMask, true);
    router.rssiCheckAddress = 0;
    router.unfreezeEndTimeSec = 0.0;
    MboardTest::TearDown();
  }

  // Returns copies of the payloads in the order the simulator recorded them, so index 0 is the
  // earliest request with that command.
  std::vector<Bytes> payloadsOf(uint8_t cmd) const {
    std::vector<Bytes> out;
    for (const auto& r : sim.requests())
      if (r.cmd == cmd) out.push_back(r.payload);
    return out;
  }
};

TEST_F(RouterMboardTest, AnybodyHomeCarriesTheRawDisabledMask) {
  ASSERT_TRUE(pi2m_anybodyHomeTransmit(2));
  set_device_enabled_flag(37);
  ASSERT_TRUE(pi2m_anybodyHomeTransmit(2));
  const auto sent = payloadsOf(MBC_ANYBODY_HOME);
  ASSERT_EQ(sent.size(), 2u);
  Bytes allDisabled(32, 0xFF);
  // The call's argument follows the 32 mask bytes, which makes the payload 33 bytes long.
  allDisabled.push_back(2);
  EXPECT_EQ(sent[0], allDisabled);
  Bytes one = allDisabled;
  // 37 / 8 is 4 with remainder 5, and 0xFF without 0x20 is 0xDF. A cleared bit therefore means an
  // enabled address.
  one[4] = 0xDF;  // address 37: bit 5 of word 1, little-endian
  EXPECT_EQ(sent[1], one);
}

TEST_F(RouterMboardTest, PollCarriesTheFirstAddedDevice) {
  pi2m_check_status_for_motherboard();
  ASSERT_TRUE(pi2m_poll_status());
  ASSERT_NE(router.addDevice(9, amActiveVisible, nullptr), nullptr);
  ASSERT_NE(router.addDevice(10, amActiveVisible, nullptr), nullptr);
  pi2m_check_status_for_motherboard();
  ASSERT_TRUE(pi2m_poll_status());
  const auto polls = payloadsOf(MBC_STATUS);
  ASSERT_EQ(polls.size(), 2u);
  ASSERT_EQ(polls[0].size(), 7u);
  // With no device added the last byte is 0. Later it is 9, not 10, because 9 was added first.
  EXPECT_EQ(polls[0][6], 0);
  EXPECT_EQ(polls[1][6], 9);
}

TEST_F(RouterMboardTest, ResiliencySearchStateCommands) {
  EXPECT_TRUE(radioResiliencyEnterSearchStateInternalIfNeeded());
  EXPECT_TRUE(radioResiliencyEnterSearchStateInternalIfNeeded());  // already in it: nothing sent
  radioResiliencyLeaveStateInternal();
  const auto sent = payloadsOf(MBC_MB_COMMAND);
  ASSERT_EQ(sent.size(), 2u);
  // Entering sends {0, 2} and leaving sends {0, 3}. Three calls produce only two commands, since
  // the repeated enter is answered from the state already held.
  EXPECT_EQ(sent[0], Bytes({0, 2}));
  EXPECT_EQ(sent[1], Bytes({0, 3}));

  // The fault makes one enter command fail. The router must not record the state as entered then,
  // or the next call would return early without sending.
  sim.setFault(MBC_MB_COMMAND, qxsim::SimFault());
  console([] { EXPECT_FALSE(radioResiliencyEnterSearchStateInternalIfNeeded()); });
  EXPECT_TRUE(radioResiliencyEnterSearchStateInternalIfNeeded());  // tried again next time

  EXPECT_FALSE(isRadioResiliencySearcStateExternal());
  sim.setExternalSearchState(true);
  // The simulator's external state is checked after a status poll, which is what brings it to the
  // router.
  ASSERT_TRUE(pi2m_poll_status());
  EXPECT_TRUE(isRadioResiliencySearcStateExternal());
}

}  // namespace
