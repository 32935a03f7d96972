// A simulated motherboard attached in-process to the GPIO stand-in, with a fake clock
// that the stand-in's delay() moves, so resets and time-outs take no real time.
#pragma once

#include <gtest/gtest.h>
#include <wiringPi.h>

#include <cstdio>
#include <string>

#include "main/mboard_gpio.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "protocols/pi2mboard.h"
#include "router/router.h"
#include "sim/mboard/sim_motherboard.h"
#include "soft_functions/cc_radio.h"
#include "support/fake_clock.h"

class MboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qxwpi::attachPeer(sim.pinBank(), &sim);
    qxwpi::setDelayHook([this](unsigned ms) { clock.advance(ms / 1000.0); });
    ASSERT_EQ(wiringPiSetup(), 0);
    gpio4motherboard_init();
    motherboard_spi_init();
    pi2m_init();
    ccRadioSettingsClear();
    radioFecIsActive = false;
    // The status block mirrors router fields; a test that listed devices earlier in the
    // same process must not leave its RSSI-check address behind.
    router.rssiCheckAddress = 0;
    sim.clearCaptures();
  }
  void TearDown() override {
    qxwpi::attachPeer(nullptr, nullptr);
    qxwpi::setDelayHook(nullptr);
  }

  // Console output of fn.
  template <typename Fn>
  std::string console(Fn fn) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  std::vector<uint8_t> commandOrder() const {
    std::vector<uint8_t> out;
    for (const auto& r : sim.requests()) out.push_back(r.cmd);
    return out;
  }

  FakeClock clock;
  qxsim::SimMotherboard sim;
};

inline std::vector<uint8_t> hexBytes(const char* hex) {
  std::vector<uint8_t> b;
  EXPECT_TRUE(qxsim::parseHex(hex, &b)) << hex;
  return b;
}

// How many times what occurs in text.
inline size_t countIn(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
  return n;
}
