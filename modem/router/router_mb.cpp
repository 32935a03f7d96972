#include "router/router_mb.h"

#include <cstring>
#include <vector>

#include "protocols/api_udp.h"
#include "protocols/mb_master.h"
#include "protocols/mb_slave.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "utils/gen_utils.h"

namespace {

constexpr uint32_t kWorkFlagRssiUnchecked = 0x1;
constexpr uint8_t kTimeoutResult = 11;

// The forwarded exchange came over UDP and this answer is its reply: the host gets the
// packet with its CRC computed over what the modem hands on.
void relayToUdp(const uint8_t* packet, uint16_t size) {
  if (size < 2 || mb_get_usbRemoteRequestId() != getRouterCurRequestId()) return;
  std::vector<uint8_t> reply(packet, packet + size);
  const uint16_t crc = calc_crc16(reply.data(), static_cast<uint16_t>(size - 2));
  reply[size - 2] = static_cast<uint8_t>(crc & 0xFF);
  reply[size - 1] = static_cast<uint8_t>(crc >> 8);
  api_udp_device_reply(reply[0], reply.data(), size, modbus_get_external_request_peer());
}

void removeMarkedDevice(uint8_t address) {
  if (getRemoveDeviceAfterExchange() != address) return;
  setRemoveDeviceAfterExchange(MB_NO_DEVICE_REMOVAL);
  router.removeDevice(address, removeFromUse);
  if (Device* dev = router.findDevice(address)) dev->setDeviceFlag(DEV_FLAG_REMOVED_KEPT, true);
}

}  // namespace

void router_mb_note_answer_rssi(uint8_t address, uint8_t rssi) {
  const uint8_t check = router.rssiCheckAddress;
  if (check == 0 || address == check) router.setWorkFlag(kWorkFlagRssiUnchecked, false);
  if (address == check) return;
  if (Device* dev = router.findDevice(address)) dev->beaconShortTelemetry.rssi_to_modem = rssi;
}

uint8_t router_mb_exchange_timed_out(uint8_t address) {
  mb_master_clear_address_change();  // no write answer will confirm it
  return router_dev_com_set_exchange_result(address, kTimeoutResult);
}

uint8_t router_mb_exchange_result(uint8_t address, uint8_t code) {
  return router_dev_com_set_exchange_result(address, code);
}

// The acknowledgement kind follows the road of the host request the answer completes,
// and that answer ends the request's lock.
uint8_t router_mb_device_answer_done(uint8_t address, uint8_t result, const uint8_t* packet, uint16_t size) {
  uint8_t kind = 0;
  if (result == 1) {
    const ModbusRequestSrc src = modbus_get_external_request_source();
    if (src == MBRQ_UDP) {
      kind = 2;
      relayToUdp(packet, size);
    } else if (src == MBRQ_RS485) {
      kind = 3;
    }
  }
  removeMarkedDevice(address);
  if (result == 1) modbus_clear_external_request();
  return kind;
}

double router_mb_update_rate_boost_age_sec() { return 1e9; }
