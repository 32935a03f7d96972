// The simulated motherboard in-process behind the GPIO and SPI stubs, the link to it
// started, for benchmarks that drive the modem's side of the board.
#pragma once

#include <wiringPi.h>

#include <functional>

#include "main/mboard_gpio.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "protocols/pi2mboard.h"
#include "sim/mboard/sim_motherboard.h"

// delay: what a pause of the link does (advance a fake clock, or nothing).
inline void benchBoardAttach(qxsim::SimMotherboard& board, std::function<void(unsigned)> delay) {
  qxwpi::attachPeer(board.pinBank(), &board);
  qxwpi::setDelayHook(std::move(delay));
  wiringPiSetup();
  gpio4motherboard_init();
  motherboard_spi_init();
  pi2m_init();
}

inline void benchBoardDetach() {
  qxwpi::attachPeer(nullptr, nullptr);
  qxwpi::setDelayHook(nullptr);
}
