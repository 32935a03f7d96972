// What the host request protocol needs from the UDP API.
#pragma once

#include <cstdint>

#include "protocols/mb_slave.h"

// An answer to a host request that came over UDP from peer.
void api_udp_modem_reply(const uint8_t* reply, uint8_t size, const HostPeer& peer);
