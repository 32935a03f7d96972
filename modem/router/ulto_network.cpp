#include "router/ulto_network.h"

#include <cstdio>
#include <cstring>

#include "map/ulto_map.h"
#include "platform/seams/qx_platform.h"
#include "protocols/mb_slave.h"
#include "protocols/pi2mboard.h"
#include "router/ulto_network_internal.h"
#include "soft_functions/map_file.h"

namespace {
UltoNetState state;
}  // namespace

UltoNetState& ulto_state() { return state; }

void ulto_network_init() { state = UltoNetState{}; }

bool ulto_reply_rs485(const uint8_t* reply, uint8_t size) {
  if (size > ULTO_RS485_REPLY_MAX) {
    std::printf("RS485 reply too long: %d \r\n", size);
    return false;
  }
  uint8_t packet[4 + ULTO_RS485_REPLY_MAX] = {mb_get_usbRemoteRequestId(), mb_get_currentRequestMode(), 0, 0};
  if (size) std::memcpy(packet + 4, reply, size);
  return pi2m_send_multi_modem_generic_packet(ULTO_CODE_RS485_REPLY, packet, static_cast<uint8_t>(size + 4));
}

bool ulto_time_reset_active() { return state.ulto_tr_active; }
uint32_t ulto_time_reset_interval_us() { return state.lastTimeReset.interval_x100us * 100u; }
bool modemInUltoNetwork() { return state.ultoNetworkStatus == snet_entered; }
int32_t ulto_my_modem_index() { return state.my_modem_index; }

void ulto_enter_network() {
  if (modemInUltoNetwork()) return;
  state.ultoNetworkStatus = snet_entered;
  std::printf("Ulto network enter confirmed \r");
}

uint8_t get_map_id_in_ulto_map() { return state.modemMap; }

void ulto_restart_with_store_map(int status) {
  const uint8_t mapId = state.modemMap;
  // Written from a store without this map, "map.bin" would hold no submaps at all.
  if (mapId == ULTO_NO_MAP || !ultoMap.mapsList.find(mapId)) {
    std::printf("No map %d in ultomap, map file kept \r\n", mapId);
    return;
  }
  if (cflash_save_ultomap_map()) platform_exit(status);
}

void set_map_id_in_ulto_map(uint8_t id, bool jump) {
  const bool changed = id != state.modemMap;
  state.modemMap = id;
  if (jump && changed) ulto_restart_with_store_map(ULTO_EXIT_MAP_ID);
}
