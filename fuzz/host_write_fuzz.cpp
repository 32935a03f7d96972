// The host write dispatch (functions 16 and 73) with any code, mode, option, length and
// data, to the modem, to listed devices (awake, asleep, mobile, without a CPU id) or to
// unknown addresses, over router states the input picks (inverse system, map frozen,
// mirror mode), each from the same small map. Input: [address pick][code pick][code low][mode][option][state][data...];
// the frame gets a correct CRC so every handler is reached. Checked: at most one answer,
// within 255 bytes with a good CRC and the request's address (none for a broadcast
// reset or sleep); a refused write leaves the settings and the buffered device pages
// as they were; every buffered size stays within its field; the program ends or
// reboots only after an acknowledgement (a reset or sleep only of the modem itself).
#include <cstring>
#include <vector>

#include "Device/device.h"
#include "Device/mobile_device.h"
#include "fuzz_host_board.h"
#include "main/adjust_sys.h"
#include "map/submap.h"
#include "protocols/mb_slave.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "sim/mboard/sim_motherboard.h"
#include "soft_functions/cflash.h"
#include "utils/gen_utils.h"

namespace {

using fuzzscratch::require;

qxsim::SimMotherboard* board = nullptr;
constexpr uint8_t kAddresses[] = {255, 0x21, 0x22, 0x23, 0x24, 0x00, 0x99};
constexpr uint8_t kCodes[][2] = {{0x01, 0x12}, {0x04, 0x00}, {0x01, 0x01}, {0x01, 0x03}, {0x03, 0x04},
                                 {0x00, 0x10}, {0x02, 0x12}, {0x03, 0x12}, {0x10, 0x12}, {0x20, 0x13},
                                 {0x03, 0x40}, {0x00, 0x42}, {0x00, 0x50}, {0x01, 0x50}, {0x02, 0x50},
                                 {0x03, 0x50}, {0x04, 0x50}, {0x06, 0x50}, {0x07, 0x50}, {0x0A, 0x50},
                                 {0x20, 0x50}, {0x00, 0x60}, {0x00, 0xB0}, {0x06, 0xB0}, {0x07, 0xB0}};

void addDevices() {
  uint8_t id[DEVICE_ID_SIZE] = {1, 2, 3};
  for (uint8_t a : {0x21, 0x23, 0x24}) {
    id[0] = a;
    if (!router.findDevice(a)) router.addDevice(a, amActiveVisible, id);
  }
  if (!router.findDevice(0x22)) router.addDevice(0x22, amActiveVisible, nullptr);
  if (Device* mobile = router.findDevice(0x23)) {
    mobile->version.device_type = 23;
    if (!asMobileDevice(mobile)) mobileDeviceReplace(mobile);
  }
  if (Device* sleeper = router.findDevice(0x24)) router_dev_enter_sleep(sleeper);
}

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  board = fuzzhost::startBoard("qx_fuzz_host_write");
  cflash_save_saveable();
}

// Each input starts from the same map: submap 0 and submap 1 holding 0x21 and 0x22,
// every position at the origin; positions and ranges left by earlier inputs go.
void resetMap() {
  router.map.deleteAllSubmaps();
  router.map.addSubmap(0);
  router.map.addSubmap(1);
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    Device* dev = router.getDevice(i);
    dev->map_data.posGlobal.posMm = Vector3int(0, 0, 0);
    dev->rangesContainer.clear();
  }
  if (Submap* sm = router.map.findSubmapByID(1)) {
    sm->addDevice(0x21, true);
    sm->addDevice(0x22, true);
  }
}

void applyState(uint8_t s) {
  systemOptions = s & 0x01;
  addDevices();
  resetMap();
  router.setControlWordFlag(RCW_MAP_FROZEN, s & 0x02);
  router.setControlWordFlag(RCW_MIRROR, s & 0x04);
}

// Every buffered size field within its array.
void checkBufferedSizes() {
  const tgeneral_devices_buffered_rw_data& b = general_devices_buffered_rw_data;
  require((b.rw_us_dsize_f & 0x7F) <= BUF_US_PARAMS);
  require((b.rw_ctrl_dsize_f & 0x7F) <= BUF_CTRL_PARAMS);
  require(b.rw_robot_control_size <= BUF_ROBOT_CONTROL);
  require(b.w_cc1101_datasize <= BUF_CC1101_WRITE_DATA);
}

// The buffered pages the host writes (the radio side's read buffers are left out).
bool sameWritePages(const tgeneral_devices_buffered_rw_data& a, const tgeneral_devices_buffered_rw_data& b) {
  return std::memcmp(a.w_cc1101_data, b.w_cc1101_data, sizeof a.w_cc1101_data) == 0 &&
         std::memcmp(a.rw_us_arr, b.rw_us_arr, sizeof a.rw_us_arr) == 0 &&
         std::memcmp(a.rw_ctrl_arr2, b.rw_ctrl_arr2, sizeof a.rw_ctrl_arr2) == 0 &&
         std::memcmp(a.rw_selfctrl_arr, b.rw_selfctrl_arr, sizeof a.rw_selfctrl_arr) == 0 &&
         std::memcmp(a.w_zones_item, b.w_zones_item, sizeof a.w_zones_item) == 0 &&
         std::memcmp(a.rw_robot_control_buf, b.rw_robot_control_buf, sizeof a.rw_robot_control_buf) == 0 &&
         a.w_sleep_mode == b.w_sleep_mode;
}

std::vector<uint8_t> frame(const uint8_t* data, size_t size) {
  const uint8_t address = kAddresses[data[0] % sizeof kAddresses];
  const uint8_t* code = kCodes[data[1] % (sizeof kCodes / sizeof kCodes[0])];
  const uint8_t low = (data[1] & 0x80) ? data[2] : code[0];
  const size_t n = size - 6 > 240 ? 240 : size - 6;
  std::vector<uint8_t> rq;
  if (data[5] & 0x80) {
    // Function 73: size in byte 4, data from byte 5.
    rq = {address, 73, low, code[1], static_cast<uint8_t>(n)};
  } else {
    rq = {address, 16, low, code[1], data[3], data[4], static_cast<uint8_t>(n)};
  }
  rq.insert(rq.end(), data + 6, data + 6 + n);
  rq.resize(rq.size() + 2);
  set_crc16(rq.data(), static_cast<uint8_t>(rq.size() - 2));
  return rq;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  if (size < 6) return 0;
  const std::vector<uint8_t> rq = frame(data, size);
  applyState(data[5]);
  mb_slave_init();
  router_dev_com_init();
  board->clearCaptures();
  const tsaveable_data_cflash before = saveable_data_cflash;
  const tgeneral_devices_buffered_rw_data bufferedBefore = general_devices_buffered_rw_data;
  bool ended = false;
  try {
    process_modbus_request(MBRQ_USB, rq.data(), static_cast<uint8_t>(rq.size()));
  } catch (const fuzzhost::Ended&) {
    ended = true;
  }

  const std::vector<qxsim::SimHostDelivery>& out = board->hostDeliveries();
  const bool refused = fuzzhost::checkAnswers(out, rq[0]);
  const bool broadcastGuarded = rq[0] == 0 && rq[1] == 16 && rq[3] == 0xB0 && (rq[2] == 0x00 || rq[2] == 0x06);
  if (broadcastGuarded) require(out.empty());
  // Writes that act on the modem whatever the address (the router record) may end it
  // from any address; a reset or sleep of the modem only from its own.
  if (ended) require(out.size() == 1 && !refused && (rq[0] == 255 || rq[3] != 0xB0));
  if (refused) {
    require(std::memcmp(&before, &saveable_data_cflash, sizeof before) == 0);
    require(sameWritePages(bufferedBefore, general_devices_buffered_rw_data));
  }
  checkBufferedSizes();
  return 0;
}
