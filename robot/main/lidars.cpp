#include "main/lidars.h"

#include <algorithm>

#include "main/motors_board.h"
#include "main/robot_utils.h"

namespace qxrobot {

LidarData lidars_data[LIDARS_NUM];
bool lidars_read_fail = false;

void lidars_init() {
  for (LidarData& l : lidars_data) l.range = 0;
}

bool lidars_read() {
  QuorvantixRobotQ7Lidars lidars{};
  bool ok = motors_lidars_read(&lidars);
  lidars_read_fail = !ok;
  if (!ok) return false;
  for (int i = 0; i < LIDARS_NUM; i++) {
    lidars_data[i].range = lidars.lidars[i].range_mm;
    lidars_data[i].status = lidars.lidars[i].status;
  }
  return true;
}

uint16_t getLidarRes(int i) {
  if (i < 0 || i >= LIDARS_NUM) return 0;
  uint16_t range = std::min<uint16_t>(lidars_data[i].range, 4000);
  uint16_t status = std::min<uint16_t>(lidars_data[i].status, 15);
  return static_cast<uint16_t>(range | (status << 12));
}

int lidarsGetData(uint8_t* buf) {
  for (int i = 0; i < LIDARS_NUM; i++) copy_2bytes_to_ptr(getLidarRes(i), buf + 2 * i);
  return 2 * LIDARS_NUM;
}

}  // namespace qxrobot
