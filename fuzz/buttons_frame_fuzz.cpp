// The buttons reader's frame assembly against any byte stream. Checked against a model
// of the frame: a good result only for the last 12 bytes being A4 39, two equal state
// copies and a zero CRC, with exactly those states; the reader's mask changes only on a
// good frame, and the assembler never holds more than one frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "main/buttons.h"
#include "main/buttons_frame.h"
#include "utils/gen_utils.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  using R = qxrobot::ButtonsFrameAssembler::Result;
  qxrobot::ButtonsFrameAssembler a;
  qxrobot::ButtonsSerial bs;
  std::deque<uint8_t> last;
  for (size_t i = 0; i < size; i++) {
    uint32_t before = bs.buttonsPushedMask;
    R r = a.push(data[i]);
    require(a.count() <= qxrobot::BUTTONS_FRAME_SIZE);
    last.push_back(data[i]);
    if (last.size() > qxrobot::BUTTONS_FRAME_SIZE) last.pop_front();
    if (r != R::pending) {
      require(a.count() == qxrobot::BUTTONS_FRAME_SIZE && last.size() == qxrobot::BUTTONS_FRAME_SIZE);
      uint8_t f[qxrobot::BUTTONS_FRAME_SIZE];
      for (size_t k = 0; k < sizeof f; k++) f[k] = last[k];
      require(f[0] == 0xA4 && f[1] == 0x39);
      bool crcOk = calc_crc16(f, sizeof f) == 0;
      bool same = le32(f + 2) == le32(f + 6);
      R expected = !crcOk ? R::crcError : same ? R::good : R::copiesDiffer;
      require(r == expected);
      if (r == R::good) require(a.states() == le32(f + 2));
    }
    qxrobot::buttonsApply(bs, r, a);
    if (r == R::good)
      require(bs.buttonsPushedMask == a.states() && bs.updated);
    else
      require(bs.buttonsPushedMask == before);
  }
  return 0;
}
