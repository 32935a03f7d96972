/*
 * Builds a good frame for a button mask first and then alters it for the selected fault; building
 * a frame does not count it as sent.
 */
#include "sim/robot/sim_buttons_board.h"

#include "main/buttons_frame.h"
#include "utils/gen_utils.h"

namespace qxsim {

// An unknown name leaves fault as it was.
bool buttonsFaultFromName(const std::string& name, ButtonsFault& fault) {
  static const struct {
    const char* name;
    ButtonsFault fault;
  } names[] = {{"none", ButtonsFault::none},
               {"differ", ButtonsFault::differ},
               {"badcrc", ButtonsFault::badcrc},
               {"second", ButtonsFault::second},
               {"silence", ButtonsFault::silence}};
  for (const auto& n : names) {
    if (name == n.name) {
      fault = n.fault;
      return true;
    }
  }
  return false;
}

std::vector<uint8_t> SimButtonsBoard::frame(uint32_t mask) const {
  if (fault_ == ButtonsFault::silence) return {};
  uint8_t f[qxrobot::BUTTONS_FRAME_SIZE];
  qxrobot::buttonsFrameBuild(mask, f);
  switch (fault_) {
    case ButtonsFault::differ:
      // The checksum is set again after the change, so the differing state copy is the only thing
      // wrong with the frame.
      f[6] ^= 0x01;
      set_crc16(f, 10);
      break;
    case ButtonsFault::badcrc:
      // Inverting the whole byte is sure to change it, whatever checksum was computed.
      f[10] ^= 0xFF;
      break;
    case ButtonsFault::second:
      f[1] = 0x38;
      set_crc16(f, 10);
      break;
    default:
      break;
  }
  return std::vector<uint8_t>(f, f + sizeof f);
}

}  // namespace qxsim
