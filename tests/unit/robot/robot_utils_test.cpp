// The robot's CRC and little-endian readers, from any address.
#include <gtest/gtest.h>

#include <cstring>

#include "main/robot_utils.h"

using namespace qxrobot;

TEST(RobotUtils, CrcOfAFrameWithItsOwnCrcIsZero) {
  uint8_t f[6] = {0x01, 0x03, 0x00, 0x00};
  uint16_t crc = robot_crc16(f, 4);
  copy_2bytes_to_ptr(crc, f + 4);
  EXPECT_EQ(robot_crc16(f, 6), 0);
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(robot_crc16(check, 9), 0x4B37);  // CRC-16/MODBUS check value
}

TEST(RobotUtils, ReadersTable) {
  // One odd offset so the readers run on an unaligned address.
  const uint8_t b[] = {0xEE, 0x34, 0x12, 0xFE, 0xFF, 0x00, 0x00, 0xC0, 0x3F};
  EXPECT_EQ(get_uint16(b + 1), 0x1234);
  EXPECT_EQ(get_int16(b + 3), -2);
  EXPECT_EQ(get_uint32(b + 1), 0xFFFE1234u);
  EXPECT_EQ(get_int32(b + 1), static_cast<int32_t>(0xFFFE1234u));
  EXPECT_FLOAT_EQ(get_float(b + 5), 1.5f);
  uint8_t out[3] = {0, 0, 0x77};
  copy_2bytes_to_ptr(0x123456, out);
  EXPECT_EQ(out[0], 0x56);
  EXPECT_EQ(out[1], 0x34);
  EXPECT_EQ(out[2], 0x77);  // only the low 16 bits are stored
}
