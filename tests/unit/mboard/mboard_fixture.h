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

// Puts the board behind the GPIO stand-in with the clock moved by its delay(), and
// starts the modem's side of the link; the board's captures start empty.
inline void attachInProcessBoard(qxsim::SimMotherboard& sim, FakeClock& clock) {
  qxwpi::attachPeer(sim.pinBank(), &sim);
  qxwpi::setDelayHook([&clock](unsigned ms) { clock.advance(ms / 1000.0); });
  EXPECT_EQ(wiringPiSetup(), 0);
  gpio4motherboard_init();
  motherboard_spi_init();
  pi2m_init();
  ccRadioSettingsClear();
  radioFecIsActive = false;
  sim.clearCaptures();
}

inline void detachInProcessBoard() {
  qxwpi::attachPeer(nullptr, nullptr);
  qxwpi::setDelayHook(nullptr);
}

// Console output of fn.
template <typename Fn>
std::string consoleOf(Fn fn) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  fn();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

class MboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    attachInProcessBoard(sim, clock);
    // The status block mirrors router fields; a test that listed devices earlier in the
    // same process must not leave its RSSI-check address behind.
    router.rssiCheckAddress = 0;
  }
  void TearDown() override { detachInProcessBoard(); }

  template <typename Fn>
  std::string console(Fn fn) {
    return consoleOf(fn);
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
