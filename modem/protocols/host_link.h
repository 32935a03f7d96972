// What the motherboard link hands to the host request protocol.
#pragma once

#include <cstdint>

// Host request sources.
enum : uint8_t { MBRQ_NONE = 0, MBRQ_USB = 1, MBRQ_UDP = 2, MBRQ_RS485 = 3 };

// A host request read from the motherboard (request bytes only; the extra bytes are
// in pi2m_modbus_extra_data()).
void host_process_request(const uint8_t* request, uint16_t size, uint8_t source);
