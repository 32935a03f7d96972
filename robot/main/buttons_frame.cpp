#include "main/buttons_frame.h"

#include "main/robot_utils.h"

namespace qxrobot {

void buttonsFrameBuild(uint32_t states, uint8_t out[BUTTONS_FRAME_SIZE]) {
  out[0] = BUTTONS_FRAME_B0;
  out[1] = BUTTONS_FRAME_B1;
  uni_8x4_32 v;
  v.v32 = states;
  copy_4bytes_to_ptr(v, out + 2);
  copy_4bytes_to_ptr(v, out + 6);
  uint16_t crc = robot_crc16(out, 10);
  copy_2bytes_to_ptr(crc, out + 10);
}

ButtonsFrameAssembler::Result ButtonsFrameAssembler::push(uint8_t byte) {
  if (count_ >= BUTTONS_FRAME_SIZE) count_ = 0;
  if ((count_ == 0 && byte != BUTTONS_FRAME_B0) || (count_ == 1 && byte != BUTTONS_FRAME_B1)) {
    count_ = 0;
    return Result::pending;
  }
  buf_[count_++] = byte;
  if (count_ < BUTTONS_FRAME_SIZE) return Result::pending;
  if (robot_crc16(buf_, BUTTONS_FRAME_SIZE) != 0) return Result::crcError;
  uint32_t first = get_uint32(buf_ + 2);
  if (first != get_uint32(buf_ + 6)) return Result::copiesDiffer;
  states_ = first;
  return Result::good;
}

}  // namespace qxrobot
