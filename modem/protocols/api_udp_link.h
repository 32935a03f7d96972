// What the host request protocol needs from the UDP API.
#pragma once

#include <cstdint>

#include "protocols/mb_slave.h"

// An answer to a host request that came over UDP from peer.
void api_udp_modem_reply(const uint8_t* reply, uint8_t size, const HostPeer& peer);
// A device's answer to a forwarded host request that came over UDP, with its CRC
// recomputed, relayed to the UDP API peer as the device's reply.
void api_udp_device_reply(const uint8_t* packet, uint16_t size);
