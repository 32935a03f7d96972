// Set-up shared by the host request benchmarks: the simulated motherboard in-process
// behind the GPIO and SPI stubs with the host protocol started, and the router emptied
// again afterwards.
#pragma once

#include <wiringPi.h>

#include "Device/device.h"
#include "bench_board.h"
#include "main/mboard_gpio.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "protocols/mb_slave.h"
#include "protocols/pi2mboard.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "sim/mboard/sim_motherboard.h"
#include "utils/gen_utils.h"

#include <vector>

inline void hostBenchAttach(qxsim::SimMotherboard& sim) {
  sim.setCaptureLimit(2);
  benchBoardAttach(sim, [](unsigned) {});
  mb_slave_init();
  router_dev_com_init();
}

// One request (its CRC appended) through the whole entry; the board's captures are
// dropped after it.
inline void hostBenchSend(qxsim::SimMotherboard& sim, std::vector<uint8_t> rq) {
  rq.resize(rq.size() + 2);
  set_crc16(rq.data(), static_cast<uint8_t>(rq.size() - 2));
  process_modbus_request(MBRQ_USB, rq.data(), static_cast<uint8_t>(rq.size()));
  sim.clearCaptures();
}

// Every submap but 0 and every device but the modem leave; the board is detached.
inline void hostBenchDetach() {
  router.map.deleteAllSubmapsExcept0();
  while (router.devicesList.getCount() > 1) {
    Device* dev = router.devicesList.getByIndex(1);
    router.devicesList.remove(dev->address);
    delete dev;
  }
  mb_slave_init();
  benchBoardDetach();
}
