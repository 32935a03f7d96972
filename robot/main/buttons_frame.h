// The buttons board's frame, 12 bytes at 115200 baud:
//   A4 39, states (uint32 LE), the same states again, CRC-16/MODBUS of bytes 0-9 (LE).
// A pure assembler: bytes in, one result per completed frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxrobot {

constexpr size_t BUTTONS_FRAME_SIZE = 12;
constexpr uint8_t BUTTONS_FRAME_B0 = 0xA4;
constexpr uint8_t BUTTONS_FRAME_B1 = 0x39;

// Builds a good frame (for the simulated board and tests).
void buttonsFrameBuild(uint32_t states, uint8_t out[BUTTONS_FRAME_SIZE]);

class ButtonsFrameAssembler {
 public:
  enum class Result { pending, good, crcError, copiesDiffer };

  // Takes one byte. A wrong first or second byte restarts the assembly (the byte is
  // not looked at again as a start); every complete frame restarts it too.
  Result push(uint8_t byte);
  uint32_t states() const { return states_; }
  size_t count() const { return count_; }  // bytes held; the frame size after a result

  void reset() { count_ = 0; }

 private:
  uint8_t buf_[BUTTONS_FRAME_SIZE] = {};
  size_t count_ = 0;
  uint32_t states_ = 0;
};

}  // namespace qxrobot
