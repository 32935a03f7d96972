// General helpers: CRC-16, little-endian byte packing, small numeric helpers.
// Every file and wire format of the system is little-endian; b[0] is the low byte.
#pragma once

#include <cstdint>

union uni_8x4_32 {
  uint8_t b[4];
  float f;
  uint32_t v32;
  int32_t vi32;
};

union uni_8x2_16 {
  uint8_t b[2];
  uint16_t w;
  int16_t wi;
};

static_assert(sizeof(uni_8x4_32) == 4, "packing union must be 4 bytes");
static_assert(sizeof(uni_8x2_16) == 2, "packing union must be 2 bytes");

// CRC-16/MODBUS of buf[0..size-1], stored low byte first at buf[size], buf[size+1].
void set_crc16(uint8_t* buf, uint8_t size);
// A frame with its two CRC bytes appended gives 0.
uint16_t calc_crc16(const uint8_t* buf, uint16_t size);
bool compare_mem(const uint8_t* buf1, const uint8_t* buf2, uint8_t size);

void copy_4bytes_to_ptr(uni_8x4_32 fv, uint8_t* ptr);
void copy_4bytes_from_ptr(uni_8x4_32* pfv, const uint8_t* ptr);
void copy_2bytes_from_ptr(uni_8x2_16* piv16, const uint8_t* ptr);
uint32_t get_uint32(const uint8_t* ptr);

uint32_t rng_random(uint32_t v);
void delay_x100us(uint32_t v);
char hexDigitToChar(uint8_t v);
float sqr_v(float x);
// Writes v as decimal text from buf[ofs] (no terminator) and returns the offset after
// the last character. digs above 8 are taken as 8. At most 50 characters are written.
uint8_t ftoaBuffer(char* buf, uint8_t ofs, float v, uint8_t digs);
// Flushes the file systems and reboots the computer (through the platform seam).
void selfReboot();
