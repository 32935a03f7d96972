#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "utils/gen_utils.h"

namespace {

TEST(Crc16, CheckValueAndZeroResidue) {
  const char* digits = "123456789";
  EXPECT_EQ(calc_crc16(reinterpret_cast<const uint8_t*>(digits), 9), 0x4B37);

  uint8_t frame[11];
  std::memcpy(frame, digits, 9);
  set_crc16(frame, 9);
  EXPECT_EQ(frame[9], 0x37);  // low byte first
  EXPECT_EQ(frame[10], 0x4B);
  EXPECT_EQ(calc_crc16(frame, 11), 0);
}

// The CRC against a plain bit-by-bit division written here, on every single byte from
// several starting remainders and on seeded buffers of every length up to 300.
uint16_t bitwiseCrc16(const uint8_t* buf, size_t size) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < size; i++) {
    crc ^= buf[i];
    for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

TEST(Crc16, MatchesABitwiseDivision) {
  for (unsigned prefix = 0; prefix < 4; prefix++) {
    for (unsigned b = 0; b < 256; b++) {
      const uint8_t buf[2] = {static_cast<uint8_t>(prefix * 0x55), static_cast<uint8_t>(b)};
      ASSERT_EQ(calc_crc16(buf, 2), bitwiseCrc16(buf, 2)) << prefix << " " << b;
    }
  }
  std::vector<uint8_t> buf(300);
  uint32_t x = 12345u;
  for (uint8_t& v : buf) v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  for (size_t n = 0; n <= buf.size(); n++)
    ASSERT_EQ(calc_crc16(buf.data(), static_cast<uint16_t>(n)), bitwiseCrc16(buf.data(), n)) << n;
}

TEST(Crc16, SetCrcCoversFullByteCount) {
  std::vector<uint8_t> buf(260, 0xEE);
  for (int i = 0; i < 255; i++) buf[i] = static_cast<uint8_t>(i * 7);
  set_crc16(buf.data(), 255);
  uint16_t crc = calc_crc16(buf.data(), 255);
  EXPECT_EQ(buf[255], crc & 0xFF);
  EXPECT_EQ(buf[256], crc >> 8);
  EXPECT_EQ(buf[257], 0xEE);  // nothing written past the CRC
  EXPECT_EQ(calc_crc16(buf.data(), 257), 0);
}

TEST(Crc16, CalcCoversMoreThan255Bytes) {
  std::vector<uint8_t> buf(300, 0x5A);
  uint16_t full = calc_crc16(buf.data(), 300);
  uint16_t part = calc_crc16(buf.data(), 255);
  EXPECT_NE(full, part);
}

TEST(CompareMem, EqualAndDifferent) {
  const uint8_t a[] = {1, 2, 3, 4};
  const uint8_t b[] = {1, 2, 3, 5};
  EXPECT_TRUE(compare_mem(a, b, 3));
  EXPECT_FALSE(compare_mem(a, b, 4));
  EXPECT_TRUE(compare_mem(a, b, 0));
}

TEST(BytePacking, LittleEndianUnaligned) {
  uint8_t raw[7] = {0};
  uni_8x4_32 v;
  v.v32 = 0x11223344;
  copy_4bytes_to_ptr(v, raw + 1);  // odd offset: no alignment needed
  EXPECT_EQ(raw[1], 0x44);
  EXPECT_EQ(raw[4], 0x11);
  uni_8x4_32 back;
  copy_4bytes_from_ptr(&back, raw + 1);
  EXPECT_EQ(back.v32, 0x11223344u);
  EXPECT_EQ(get_uint32(raw + 1), 0x11223344u);

  uni_8x4_32 f;
  f.f = -1.5f;
  copy_4bytes_to_ptr(f, raw);
  uni_8x4_32 fb;
  copy_4bytes_from_ptr(&fb, raw);
  EXPECT_EQ(fb.f, -1.5f);

  const uint8_t w[] = {0xFE, 0xFF};
  uni_8x2_16 s;
  copy_2bytes_from_ptr(&s, w);
  EXPECT_EQ(s.w, 0xFFFE);
  EXPECT_EQ(s.wi, -2);
}

TEST(Random, BoundsAndUnseededSequence) {
  EXPECT_EQ(rng_random(0), 0u);
  for (int i = 0; i < 100; i++) {
    EXPECT_EQ(rng_random(1), 0u);
    EXPECT_LT(rng_random(7), 7u);
  }
}

TEST(Helpers, HexDigitAndSquare) {
  const char expected[] = "0123456789ABCDEF";
  for (uint8_t v = 0; v < 16; v++) EXPECT_EQ(hexDigitToChar(v), expected[v]);
  EXPECT_EQ(hexDigitToChar(0xA7), '7');  // only the low four bits count
  EXPECT_FLOAT_EQ(sqr_v(-3.0f), 9.0f);
}

struct FtoaCase {
  float v;
  uint8_t digs;
  const char* text;
};

std::ostream& operator<<(std::ostream& os, const FtoaCase& c) {
  return os << c.v << " digs " << int(c.digs) << " -> " << c.text;
}

class Ftoa : public ::testing::TestWithParam<FtoaCase> {};

TEST_P(Ftoa, WritesDecimalText) {
  const FtoaCase& c = GetParam();
  char buf[80];
  std::memset(buf, '#', sizeof buf);
  uint8_t end = ftoaBuffer(buf, 3, c.v, c.digs);
  std::string written(buf + 3, end - 3);
  EXPECT_EQ(written, c.text);
  EXPECT_EQ(buf[2], '#');    // nothing before ofs
  EXPECT_EQ(buf[end], '#');  // no terminator
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ftoa,
    ::testing::Values(FtoaCase{-0.05f, 1, "-0.1"}, FtoaCase{2.999f, 2, "3.00"},
                      FtoaCase{12.5f, 0, "13."}, FtoaCase{0.9996f, 3, "1.000"},
                      FtoaCase{0.0f, 2, "0.00"}, FtoaCase{123.456f, 3, "123.456"},
                      FtoaCase{-7.25f, 2, "-7.25"}, FtoaCase{1.0f, 8, "1.00000000"},
                      FtoaCase{5e9f, 1, "5000000000.0"}, FtoaCase{1.5f, 12, "1.50000000"}));

TEST(Ftoa, NonFiniteAndHugeStayInBounds) {
  char buf[64];
  std::memset(buf, '#', sizeof buf);
  uint8_t end = ftoaBuffer(buf, 0, std::numeric_limits<float>::quiet_NaN(), 3);
  EXPECT_EQ(std::string(buf, end), "nan");
  end = ftoaBuffer(buf, 0, -std::numeric_limits<float>::infinity(), 3);
  EXPECT_EQ(std::string(buf, end), "-inf");
  std::memset(buf, '#', sizeof buf);
  end = ftoaBuffer(buf, 0, -std::numeric_limits<float>::max(), 8);
  EXPECT_LE(end, 50);
  EXPECT_EQ(buf[0], '-');
  EXPECT_EQ(std::string(buf + 1, 5), "34028");
}

}  // namespace
