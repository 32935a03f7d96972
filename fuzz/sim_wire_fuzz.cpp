// The simulator's side of the stand-in's socket messages against any bytes: pin events,
// transfers carrying any frames, and truncated or oversized messages. Checked: the
// answer to a transfer fits in the message it replaces, keeps the message type and the
// transfer's sequence byte and says ok or failed; other messages get no answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/wiringpi/include/qx_wpi_wire.h"
#include "sim/mboard/sim_motherboard.h"
#include "sim/mboard/sim_wire.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qxsim::SimMotherboard mb;
  // Several messages per input: [length lo][length hi][message].
  size_t at = 0;
  while (at + 2 <= size) {
    size_t len = static_cast<size_t>(data[at] | data[at + 1] << 8);
    at += 2;
    if (len > size - at) len = size - at;
    std::vector<uint8_t> m(data + at, data + at + len);
    at += len;
    const bool transfer = len >= qxwpi::kWireXferHead && m[0] == qxwpi::kSpiXfer;
    const uint8_t seq = transfer ? m[2] : 0;
    size_t answer = qxsim::simServeWireMessage(mb, m.data(), m.size());
    require(answer <= len);
    if (answer == 0) continue;
    require(transfer && m[0] == qxwpi::kSpiXfer && m[2] == seq && m[1] <= 1);
    require(answer >= qxwpi::kWireAnswerHead);
  }
  return 0;
}
