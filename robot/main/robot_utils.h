// The robot program's CRC and little-endian byte helpers: thin names over the shared
// runtime's, so both programs compute the same CRC-16/MODBUS and byte order.
#pragma once

#include <cstdint>

#include "utils/gen_utils.h"

namespace qxrobot {

// CRC-16/MODBUS of buf[0..len-1]; 0 over a frame that ends with its own CRC, low byte first.
uint16_t robot_crc16(const uint8_t* buf, uint16_t len);

uint16_t get_uint16(const uint8_t* p);
int16_t get_int16(const uint8_t* p);
int32_t get_int32(const uint8_t* p);
float get_float(const uint8_t* p);
using ::get_uint32;
// Stores the low 16 bits of v little-endian at p.
void copy_2bytes_to_ptr(uint32_t v, uint8_t* p);

}  // namespace qxrobot
