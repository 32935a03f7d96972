// The host read dispatch with any request code, mode and option, to the modem, to a
// listed device or to an unknown address, against a router with devices, submaps,
// zones and a filled ring of last ranges. Input: [address pick][code low][code high]
// [mode][option][ring seed...]; the request gets a correct CRC so every handler is
// reached. Checked: at most one answer, within 255 bytes with a good CRC and the
// request's address; a read answer's size byte matches its length; a refused read
// (no answer or an error) leaves the ring and the settings as they were, and a read
// that reports ranges empties exactly the entries it reports.
#include <wiringPi.h>

#include <cstring>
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
#include "utils/gen_utils.h"

namespace {

using fuzzscratch::require;

qxsim::SimMotherboard* board = nullptr;
constexpr uint8_t kAddresses[] = {255, 0x21, 0x22, 0x05, 0x00, 0x99};

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  board = fuzzhost::startBoard("qx_fuzz_host_read");
  cflash_save_saveable();
  // Devices 1 to 0x21 with a CPU id (beacons and mobiles), 0x22 without one.
  for (uint8_t a = 1; a <= 0x21; a++) {
    uint8_t id[DEVICE_ID_SIZE] = {a, 2, 3};
    Device* dev = router.addDevice(a, amActiveVisible, id);
    if (dev) dev->version.device_type = static_cast<uint8_t>(a % 2 ? 22 : 23);
  }
  router.addDevice(0x22, amActiveVisible, nullptr);
  for (uint8_t id = 1; id <= 4; id++) {
    router.map.addSubmap(id);
    for (uint8_t k = 0; k < id; k++) router.map.findSubmapByID(id)->addDevice(static_cast<uint8_t>(id + k), true);
  }
}

void seedRing(const uint8_t* seed, size_t n) {
  for (uint8_t i = 0; i < LAST_US_RANGES_RING; i++) {
    const uint8_t s = n ? seed[i % n] : 0;
    router.router_last_us_ranges_pc[i] = tdevices_us_range_simple{static_cast<uint8_t>(s & 0x0F ? s : 0),
                                                                  static_cast<uint8_t>(s >> 4), s * 1000u};
  }
}

bool isRangesRead(uint16_t code) { return code == 0x4000; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  if (size < 5) return 0;
  const uint8_t address = kAddresses[data[0] % sizeof kAddresses];
  const uint16_t code = static_cast<uint16_t>(data[1] | (data[2] << 8));
  std::vector<uint8_t> rq = {address, 3, data[1], data[2], data[3], data[4], 0, 0};
  set_crc16(rq.data(), 6);
  seedRing(data + 5, size - 5);
  router.map.mapRangeScale = (data[0] & 0x80) ? MR_128M : MR_64M;

  mb_slave_init();
  router_dev_com_init();
  board->clearCaptures();
  const tsaveable_data_cflash before = saveable_data_cflash;
  tdevices_us_range_simple ring[LAST_US_RANGES_RING];
  std::memcpy(ring, router.router_last_us_ranges_pc, sizeof ring);
  process_modbus_request(MBRQ_USB, rq.data(), static_cast<uint8_t>(rq.size()));

  const std::vector<qxsim::SimHostDelivery>& out = board->hostDeliveries();
  require(out.size() <= 1);
  bool refused = out.empty();
  for (const qxsim::SimHostDelivery& d : out) {
    require(d.answer.size() >= 5 && d.answer.size() <= 255);
    require(calc_crc16(d.answer.data(), static_cast<uint16_t>(d.answer.size())) == 0);
    require(d.answer[0] == address);
    refused = (d.answer[1] & 0x80) != 0;
    if (!refused) require(d.answer[2] + 5u == d.answer.size());
  }
  require(std::memcmp(&before, &saveable_data_cflash, sizeof before) == 0);
  // A submap range item never pairs a member with itself.
  if (!refused && code == 0x4001)
    for (uint8_t k = 0; k < 8; k++) {
      const uint8_t* item = out[0].answer.data() + 3 + 4 * k;
      require(item[0] != item[1] || (item[0] == 0 && item[2] == 0 && item[3] == 0));
    }
  if (refused || !isRangesRead(code)) {
    require(std::memcmp(ring, router.router_last_us_ranges_pc, sizeof ring) == 0);
    return 0;
  }
  // Each reported item is an entry now emptied; unreported entries are untouched.
  const std::vector<uint8_t>& a = out[0].answer;
  uint8_t reported = 0;
  for (uint8_t i = 0; i < LAST_US_RANGES_RING; i++) {
    const tdevices_us_range_simple& was = ring[i];
    const tdevices_us_range_simple& now = router.router_last_us_ranges_pc[i];
    if (was.rx_adr == 0 && was.tx_adr == 0) continue;
    if (now.rx_adr == 0 && now.tx_adr == 0) {
      require(reported < 8);
      require(a[3 + 4 * reported] == was.rx_adr && a[4 + 4 * reported] == was.tx_adr);
      reported++;
    } else {
      require(now.rx_adr == was.rx_adr && now.tx_adr == was.tx_adr);
    }
  }
  return 0;
}
