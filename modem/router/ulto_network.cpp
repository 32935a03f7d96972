#include "router/ulto_network.h"

#include <cstdio>
#include <cstring>

#include "protocols/mb_slave.h"
#include "protocols/pi2mboard.h"

bool ulto_reply_rs485(const uint8_t* reply, uint8_t size) {
  if (size > ULTO_RS485_REPLY_MAX) {
    std::printf("RS485 reply too long: %d \r\n", size);
    return false;
  }
  uint8_t packet[4 + ULTO_RS485_REPLY_MAX] = {mb_get_usbRemoteRequestId(), mb_get_currentRequestMode(), 0, 0};
  if (size) std::memcpy(packet + 4, reply, size);
  return pi2m_send_multi_modem_generic_packet(ULTO_CODE_RS485_REPLY, packet, static_cast<uint8_t>(size + 4));
}

namespace {
uint8_t mapIdInUltoMap = 255;
}  // namespace

uint8_t get_map_id_in_ulto_map() { return mapIdInUltoMap; }

void set_map_id_in_ulto_map(uint8_t id, bool /*restart*/) { mapIdInUltoMap = id; }
