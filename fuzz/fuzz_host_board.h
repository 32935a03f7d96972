// Set-up shared by the host request fuzz targets: a scratch folder with the settings
// store loaded and the simulated motherboard in-process behind the GPIO and SPI stubs.
#pragma once

#include <wiringPi.h>

#include <vector>

#include "fuzz_scratch.h"
#include "main/mboard_gpio.h"
#include "platform/seams/qx_platform.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "protocols/pi2mboard.h"
#include "sim/mboard/sim_motherboard.h"
#include "soft_functions/cflash.h"
#include "utils/gen_utils.h"

namespace fuzzhost {

// A write that ends the program (or reboots) unwinds with this instead.
struct Ended {
  int status;
};

// Once per process; the board lives as long as the process.
inline qxsim::SimMotherboard* startBoard(const char* folder) {
  fuzzscratch::enter(folder, CFLASH_FILE_NAME);
  // A root that does not exist: a clock set, a program run or a file under an absolute
  // path that some write asks for can only fail, never reach the machine.
  platform_set_root(fuzzscratch::folder() + "/no_root");
  cflash_init();
  auto* board = new qxsim::SimMotherboard();
  board->setCaptureLimit(64);
  qxwpi::attachPeer(board->pinBank(), board);
  qxwpi::setDelayHook([](unsigned) {});
  wiringPiSetup();
  gpio4motherboard_init();
  motherboard_spi_init();
  pi2m_init();
  platform_set_exit_hook([](int status) { throw Ended{status}; });
  platform_set_reboot_hook([] { throw Ended{PLATFORM_REBOOT_STATUS}; });
  return board;
}

// At most one answer, within 255 bytes with a good CRC and the request's address.
// True when it was an error answer.
inline bool checkAnswers(const std::vector<qxsim::SimHostDelivery>& out, uint8_t address) {
  fuzzscratch::require(out.size() <= 1);
  bool refused = false;
  for (const qxsim::SimHostDelivery& d : out) {
    fuzzscratch::require(d.answer.size() >= 5 && d.answer.size() <= 255);
    fuzzscratch::require(calc_crc16(d.answer.data(), static_cast<uint16_t>(d.answer.size())) == 0);
    fuzzscratch::require(d.answer[0] == address);
    refused = (d.answer[1] & 0x80) != 0;
  }
  return refused;
}

}  // namespace fuzzhost
