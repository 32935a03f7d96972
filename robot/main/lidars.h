// The twelve lidar readings, taken through the motors board.
#pragma once

#include <cstdint>

namespace qxrobot {

constexpr int LIDARS_NUM = 12;

struct LidarData {
  uint16_t range = 0;  // mm
  uint8_t status = 0;
};
extern LidarData lidars_data[LIDARS_NUM];
extern bool lidars_read_fail;

void lidars_init();
// Reads the board's lidars; a failed read keeps the last readings.
bool lidars_read();
// min(range, 4000) | min(status, 15) << 12; 0 past the last lidar.
uint16_t getLidarRes(int i);
// The twelve words little-endian; returns 24.
int lidarsGetData(uint8_t* buf);

}  // namespace qxrobot
