// The request senders in-process against the simulated motherboard (and, when a test
// attaches it, the radio world): the router starts with the modem only, the request
// layer and the sender state start empty, and the board's captures show what went out.
#pragma once

#include <gtest/gtest.h>
#include <wiringPi.h>

#include <cstdio>
#include <string>

#include "../requests/dev_com_fixture.h"
#include "main/mboard_gpio.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "protocols/mb_master.h"
#include "protocols/pi2mboard.h"
#include "sim/mboard/sim_motherboard.h"
#include "soft_functions/cc_radio.h"

class MbMasterTest : public DevComFixture {
 protected:
  void SetUp() override {
    DevComFixture::SetUp();
    qxwpi::attachPeer(sim.pinBank(), &sim);
    qxwpi::setDelayHook([this](unsigned ms) { clock_.advance(ms / 1000.0); });
    ASSERT_EQ(wiringPiSetup(), 0);
    gpio4motherboard_init();
    motherboard_spi_init();
    pi2m_init();
    ccRadioSettingsClear();
    mb_master_init();
    sim.clearCaptures();
  }
  void TearDown() override {
    mb_master_init();
    qxwpi::attachPeer(nullptr, nullptr);
    qxwpi::setDelayHook(nullptr);
    DevComFixture::TearDown();
  }

  // The one radio frame the board took since the last look (fails the test otherwise).
  qxsim::SimRadioTx onlyTx() {
    const std::vector<qxsim::SimRadioTx> tx = sim.radioTx();
    sim.clearCaptures();
    EXPECT_EQ(tx.size(), 1u);
    return tx.empty() ? qxsim::SimRadioTx() : tx.back();
  }

  // Makes the board refuse the next transmit command with an error answer.
  void refuseNext(uint8_t cmd) { sim.setFault(cmd, {qxsim::SimFaultKind::ErrorAnswer, 4, 1}); }

  // Console output of fn.
  template <typename Fn>
  std::string console(Fn fn) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  qxsim::SimMotherboard sim;
};

inline std::vector<uint8_t> hexOf(const char* hex) {
  std::vector<uint8_t> b;
  EXPECT_TRUE(qxsim::parseHex(hex, &b)) << hex;
  return b;
}
