// Multi-modem replies: network entry, the modems list and the file transfers, each
// dispatched by its data code after the head was checked against the received size.
#include <cstdio>

#include "protocols/pi2mboard.h"
#include "router/ulto_network.h"
#include "router/ulto_network_internal.h"

namespace {

void onNetEntry(const uint8_t*, uint8_t) { ulto_enter_network(); }

void onModemsList(const uint8_t* payload, uint8_t n) {
  UltoNetState& s = ulto_state();
  uint8_t mapId = 255;
  s.my_modem_index = ulto_modems_list_find(payload, n, motherboard_cpu_id(), &mapId);
  if (s.my_modem_index >= 0) {
    set_map_id_in_ulto_map(mapId, true);
    ulto_enter_network();
    return;
  }
  if (!modemInUltoNetwork()) return;
  s.ultoNetworkStatus = snet_not_entered;
  std::printf("Ulto network unregistered\r");
}

void onRetranslated(const uint8_t*, uint8_t) { std::printf("Obsolete way of retranslated msg \r"); }

struct Handler {
  uint8_t code;
  void (*handle)(const uint8_t* payload, uint8_t n);
};

const Handler kHandlers[] = {
    {ULTO_CODE_NET_ENTRY, onNetEntry},
    {ULTO_CODE_MODEMS_LIST, onModemsList},
    {ULTO_CODE_FILE_ITEM, ulto_receive_file_item},
    {ULTO_CODE_FILE_REQUEST, ulto_serve_file_request},
    {ULTO_CODE_RETRANSLATED, onRetranslated},
};

}  // namespace

void processMultiModemReply(uint8_t size, const uint8_t* frame) {
  UltoMmReply r;
  if (!ulto_parse_mm_reply(frame, size, &r)) {
    std::printf("Bad multi-modem reply: size %d \r\n", size);
    return;
  }
  for (const Handler& h : kHandlers)
    if (h.code == r.code) h.handle(r.payload, r.payloadSize);
}
