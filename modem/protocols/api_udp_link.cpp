#include "protocols/api_udp_link.h"

// Placeholder until the UDP API is built: no request comes over UDP, so nothing goes back.
void api_udp_modem_reply(const uint8_t*, uint8_t, const HostPeer&) {}
// Placeholder until the UDP API is built: the relayed device reply goes nowhere.
void api_udp_device_reply(const uint8_t*, uint16_t) {}
