#include "sim/mboard/sim_wire.h"

#include <cstring>

#include "platform/wiringpi/include/qx_wpi_wire.h"

namespace qxsim {
namespace {

// Pin events carry the pin's state at the time of the change: by now the program may
// have changed it again.
void pinEvents(SimMotherboard& board, const uint8_t* e, size_t count) {
  for (size_t i = 0; i < count; i++) board.pinEvent(e[3 * i], e[3 * i + 1], e[3 * i + 2]);
}

}  // namespace

size_t simServeWireMessage(SimMotherboard& board, uint8_t* m, size_t n) {
  if (n >= 2 && m[0] == qxwpi::kPinEvent && n >= 2 + 3 * static_cast<size_t>(m[1])) {
    pinEvents(board, m + 2, m[1]);
    return 0;
  }
  if (n < qxwpi::kWireXferHead || m[0] != qxwpi::kSpiXfer) return 0;
  size_t head = qxwpi::kWireXferHead + 3 * static_cast<size_t>(m[3]);
  if (n < head || n - head > static_cast<size_t>(qxwpi::kWireMaxData)) return 0;
  pinEvents(board, m + qxwpi::kWireXferHead, m[3]);
  int len = static_cast<int>(n - head);
  int r = board.spiTransfer(m[1], m + head, len);
  // The answer overwrites the header in place: [type][ok][seq][data].
  m[1] = r >= 0 ? 1 : 0;
  std::memmove(m + qxwpi::kWireAnswerHead, m + head, static_cast<size_t>(len));
  return static_cast<size_t>(len) + qxwpi::kWireAnswerHead;
}

}  // namespace qxsim
