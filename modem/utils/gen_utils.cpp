/*
 * Small helpers for CRC checks, byte packing, random numbers, delays and number text. Frames are
 * sealed by set_crc16, which runs calc_crc16 over the payload; both rest on a table built at
 * compile time. The text writers take a buffer and an offset and hand back the new offset, so
 * calls can be chained. They check no buffer size, so the caller must provide the room.
 */
#include "utils/gen_utils.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/seams/qx_platform.h"

namespace {
// CRC-16/MODBUS (reflected polynomial 0xA001) one byte at a time: entry b is the
// remainder of b shifted through the polynomial eight times. The status poll checks a
// frame on every main-loop pass, so the bit loop runs once, at compile time.
struct Crc16Table {
  uint16_t entry[256] = {};
  constexpr Crc16Table() {
    for (int b = 0; b < 256; b++) {
      uint16_t crc = static_cast<uint16_t>(b);
      for (int i = 0; i < 8; i++) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
      entry[b] = crc;
    }
  }
};
constexpr Crc16Table kCrc16Table;

inline uint16_t crc16Update(uint16_t crc, uint8_t byte) {
  // Only the low byte of crc ^ byte picks the entry; the high byte of crc moves down and is mixed
  // in.
  return static_cast<uint16_t>((crc >> 8) ^ kCrc16Table.entry[(crc ^ byte) & 0xFF]);
}

constexpr int FTOA_SCRATCH = 50;  // sign + 39 integer digits of FLT_MAX + point + 8 digits

uint8_t copyReversed(char* buf, uint8_t ofs, const char* scratch, int n) {
  for (int i = n - 1; i >= 0; i--) buf[ofs++] = scratch[i];
  return ofs;
}

uint8_t writeText(char* buf, uint8_t ofs, const char* text) {
  for (; *text; text++) buf[ofs++] = *text;
  return ofs;
}
}  // namespace

// buf needs room for size + 2 bytes, as the CRC lands behind the data.
void set_crc16(uint8_t* buf, uint8_t size) {
  uint16_t crc = calc_crc16(buf, size);
  buf[size] = static_cast<uint8_t>(crc & 0xFF);
  buf[size + 1] = static_cast<uint8_t>(crc >> 8);
}

uint16_t calc_crc16(const uint8_t* buf, uint16_t size) {
  // The register starts at 0xFFFF, so an empty buffer gives 0xFFFF.
  uint16_t crc = 0xFFFF;
  for (uint16_t i = 0; i < size; i++) crc = crc16Update(crc, buf[i]);
  return crc;
}

bool compare_mem(const uint8_t* buf1, const uint8_t* buf2, uint8_t size) {
  for (uint8_t i = 0; i < size; i++)
    if (buf1[i] != buf2[i]) return false;
  return true;
}

void copy_4bytes_to_ptr(uni_8x4_32 fv, uint8_t* ptr) {
  for (int i = 0; i < 4; i++) ptr[i] = fv.b[i];
}

void copy_4bytes_from_ptr(uni_8x4_32* pfv, const uint8_t* ptr) {
  for (int i = 0; i < 4; i++) pfv->b[i] = ptr[i];
}

void copy_2bytes_from_ptr(uni_8x2_16* piv16, const uint8_t* ptr) {
  piv16->b[0] = ptr[0];
  piv16->b[1] = ptr[1];
}

uint32_t get_uint32(const uint8_t* ptr) {
  return static_cast<uint32_t>(ptr[0]) | (static_cast<uint32_t>(ptr[1]) << 8) |
         (static_cast<uint32_t>(ptr[2]) << 16) | (static_cast<uint32_t>(ptr[3]) << 24);
}

uint32_t rng_random(uint32_t v) {
  // A modulo by zero is undefined, so an empty range gives 0; otherwise the result is in 0..v-1.
  if (v == 0) return 0;
  return static_cast<uint32_t>(std::rand()) % v;
}

void delay_x100us(uint32_t v) { usleep(static_cast<useconds_t>(v) * 100); }

char hexDigitToChar(uint8_t v) {
  v &= 0x0F;
  return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10));
}

float sqr_v(float x) { return x * x; }

uint8_t ftoaBuffer(char* buf, uint8_t ofs, float v, uint8_t digs) {
  // NaN compares false with everything, so it has to be caught before the sign test.
  if (std::isnan(v)) return writeText(buf, ofs, "nan");
  bool negative = v < 0;
  if (negative) v = -v;
  if (std::isinf(v)) return writeText(buf, ofs, negative ? "-inf" : "inf");
  // With 8 digits scale ends at 10^9, which still fits 32 bits; a ninth would overflow it.
  if (digs > 8) digs = 8;

  float intPartF = 0;
  float frac = std::modf(v, &intPartF);
  // One digit more than asked is kept for rounding. 2.375 to two digits: scale 1000, scaled 375,
  // the last 5 rounds 37 up to 38, and the text is 2.38.
  uint32_t scale = 10;
  for (uint8_t i = 0; i < digs; i++) scale *= 10;
  uint32_t scaled = static_cast<uint32_t>(frac * static_cast<float>(scale));
  bool roundUp = (scaled % 10) >= 5;
  scaled = scaled / 10 + (roundUp ? 1 : 0);

  char scratch[FTOA_SCRATCH];
  int n = 0;
  for (uint8_t i = 0; i < digs; i++) {
    scratch[n++] = static_cast<char>('0' + scaled % 10);
    scaled /= 10;
  }
  // A carry left over (0.9996 to three digits) belongs to the integer part.
  double intPart = static_cast<double>(intPartF) + static_cast<double>(scaled);
  scratch[n++] = '.';
  // Digits come out lowest first, and the loop runs at least once so that zero prints as 0. Its
  // bound leaves one slot for the sign.
  do {
    double next = std::floor(intPart / 10.0);
    int digit = static_cast<int>(intPart - next * 10.0);
    scratch[n++] = static_cast<char>('0' + (digit < 0 ? 0 : digit > 9 ? 9 : digit));
    intPart = next;
  } while (intPart >= 1.0 && n < FTOA_SCRATCH - 1);
  if (negative) scratch[n++] = '-';
  return copyReversed(buf, ofs, scratch, n);
}

void selfReboot() { platform_reboot(); }
