// The host request entry with any bytes from any road, against the in-process simulated
// motherboard, with a router that knows a device with a CPU id, one without and the
// modem's own record. The input is [source][request bytes, at most 255]; every other
// input carries a correct CRC so that the dispatch behind it is reached. Checked: at
// most one answer goes out (and a no-reply write's preliminary notice after it), on the road of the request, within 255 bytes, with a good
// CRC and the request's address; a frame with a bad CRC or a refused one (no answer or
// an error answer; over UDP the answer is not seen) leaves the settings as they were.
#include <unistd.h>
#include <wiringPi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Device/device.h"
#include "fuzz_host_board.h"
#include "main/mboard_gpio.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "protocols/mb_slave.h"
#include "protocols/pi2mboard.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "sim/mboard/sim_motherboard.h"
#include "soft_functions/cflash.h"
#include "soft_functions/durable_file.h"
#include "utils/gen_utils.h"

namespace {

using fuzzscratch::require;

qxsim::SimMotherboard* board = nullptr;

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  board = fuzzhost::startBoard("qx_fuzz_host");
  uint8_t id[DEVICE_ID_SIZE] = {1, 2, 3};
  router.addDevice(0x21, amActiveVisible, id);
  router.addDevice(0x22, amActiveVisible, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  if (size < 1 || size > 256) return 0;
  const ModbusRequestSrc src = static_cast<ModbusRequestSrc>(data[0] & 0x03);
  std::vector<uint8_t> rq(data + 1, data + size);
  // Half the inputs get their CRC mended so that the checks behind it are reached.
  if ((data[0] & 0x80) && rq.size() >= 2 && rq.size() <= 255) set_crc16(rq.data(), static_cast<uint8_t>(rq.size() - 2));
  const bool crcOk = rq.size() >= 2 && calc_crc16(rq.data(), static_cast<uint16_t>(rq.size())) == 0;

  mb_slave_init();
  router_dev_com_init();
  board->clearCaptures();
  const tsaveable_data_cflash before = saveable_data_cflash;
  try {
    process_modbus_request(src, rq.data(), static_cast<uint8_t>(rq.size()));
  } catch (const fuzzhost::Ended&) {
    // An exit or reboot comes only after the answer; the checks below still hold.
  }

  const std::vector<qxsim::SimHostDelivery>& out = board->hostDeliveries();
  // A no-reply write (function 17) to a device is acknowledged, and its preliminary
  // notice [a][7F]... follows on the same road as soon as its radio request has left.
  const bool notice = out.size() == 2 && rq.size() >= 2 && rq[1] == 17 && out[1].answer.size() >= 2 &&
                      out[1].answer[1] == 0x7F;
  require(out.size() <= 1 || notice);
  if (!crcOk || src == MBRQ_UDP) require(out.empty());
  // Over UDP the answer leaves through the UDP API, out of the board's sight.
  bool refused = out.empty() && (src != MBRQ_UDP || !crcOk);
  for (const qxsim::SimHostDelivery& d : out) {
    require(d.road == (src == MBRQ_RS485 ? qxsim::SIM_ROAD_RS485 : qxsim::SIM_ROAD_USB));
    require(d.answer.size() >= 5 && d.answer.size() <= 255);
    require(calc_crc16(d.answer.data(), static_cast<uint16_t>(d.answer.size())) == 0);
    require(d.answer[0] == rq[0]);
    refused = refused || (d.answer[1] & 0x80) != 0;
  }
  if (refused) require(std::memcmp(&before, &saveable_data_cflash, sizeof before) == 0);
  return 0;
}
