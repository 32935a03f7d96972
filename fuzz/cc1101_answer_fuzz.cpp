// A device answer of any size and content ([address][RSSI][packet]) delivered by the
// simulated board and taken by one status poll. Input: byte 0 the router's RSSI check
// address, byte 1 the device marked for removal after its exchange, then the item.
// Checked: every answer the modem reads is acknowledged exactly once with a 2-byte
// [kind][result] and kind 0 to 3; the received-answer buffer keeps within its size; the
// device list never grows and only the marked device can leave active use.
#include <wiringPi.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "main/mboard_gpio.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "protocols/mb_master.h"
#include "protocols/pi2mboard.h"
#include "router/router.h"
#include "sim/mboard/sim_motherboard.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

qxsim::SimMotherboard& board() {
  static qxsim::SimMotherboard* sim = [] {
    auto* s = new qxsim::SimMotherboard();
    qxwpi::attachPeer(s->pinBank(), s);
    qxwpi::setDelayHook([](unsigned) {});
    wiringPiSetup();
    gpio4motherboard_init();
    motherboard_spi_init();
    return s;
  }();
  return *sim;
}

void listDevices() {
  for (uint8_t a : {5, 6, 7})
    if (!router.findDevice(a)) router.addDevice(a, amActiveVisible, nullptr);
  for (uint8_t a : {5, 6, 7}) router.findDevice(a)->activity_mode = amActiveVisible;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 2 + 4096) return 0;
  qxsim::SimMotherboard& sim = board();
  pi2m_init();
  mb_master_init();
  listDevices();
  router.rssiCheckAddress = data[0];
  setRemoveDeviceAfterExchange(data[1]);
  const uint8_t count = router.getDevicesCount();
  sim.clearCaptures();
  const std::vector<uint8_t> item(data + 2, data + size);
  if (!sim.injectRawDeviceAnswer(item)) return 0;
  pi2m_poll_status();

  const std::vector<qxsim::SimRequest> acks = sim.requestsOf(8);
  require(acks.size() <= 1);
  for (const qxsim::SimRequest& ack : acks) require(ack.payload.size() == 2 && ack.payload[0] <= 3);
  if (item.size() >= 2 && item.size() <= 2050 && !sim.requestsOf(7).empty()) require(acks.size() == 1);
  require(motherboard_cc1101_get_received_size() <= 2048);
  require(router.getDevicesCount() == count);
  for (uint8_t a : {5, 6, 7})
    if (a != data[1]) require(router.findDevice(a)->activity_mode == amActiveVisible);
  while (sim.queuedItems()) pi2m_poll_status();
  return 0;
}
