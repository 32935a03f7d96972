// The simulated mobile's ulto-map store against any request frames. Input: byte 0 the
// device's confirmation status, byte 1 the confirmations to lose (0-3), then frames,
// each as a length byte and that many bytes from the function code on. Checked: a
// confirmation is [7][bytes taken][status] with the chunk's size, or nothing while
// confirmations are lost; a refused chunk (non-zero status) changes nothing held; a
// kept one reads back at its offset, the last one ends the map there; the store never
// grows past its limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sim/radio/sim_inverse_ultomap.h"
#include "sim/radio/sim_radio_frame.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void checkTake(qxsim::SimUltoMapStore& s, const qxsim::SimUltomapChunk& c, uint8_t status) {
  const qxsim::Bytes before = s.bytes();
  const bool wasComplete = s.complete();
  const int lostBefore = s.confirmationsLost();
  const uint64_t end = static_cast<uint64_t>(c.offset) + c.chunk.size();
  const uint8_t expected = status != 0 ? status
                           : end <= qxsim::SimUltoMapStore::kMaxBytes ? 0
                                                                      : qxsim::SimUltoMapStore::kRefusedStatus;
  const qxsim::Bytes confirm = s.take(c, status);
  if (s.confirmationsLost() != lostBefore) {
    require(confirm.empty() && s.confirmationsLost() == lostBefore + 1);
  } else {
    require(confirm == (qxsim::Bytes{7, static_cast<uint8_t>(c.chunk.size()), expected}));
  }
  const qxsim::Bytes& h = s.bytes();
  require(h.size() <= qxsim::SimUltoMapStore::kMaxBytes);
  if (expected != 0) {
    require(h == before && s.complete() == wasComplete);
    return;
  }
  require(h.size() >= end && std::equal(c.chunk.begin(), c.chunk.end(), h.begin() + c.offset));
  if (c.last) require(s.complete() && h.size() == end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const uint8_t status = data[0] % 3 == 0 ? data[0] : 0;  // mostly accepting
  qxsim::SimUltoMapStore s;
  s.loseConfirmations(data[1] & 3);
  for (size_t i = 2; i < size;) {
    const size_t n = std::min<size_t>(data[i], size - i - 1);
    const uint8_t* frame = data + i + 1;
    i += 1 + n;
    qxsim::SimRadioRequest rq;
    if (!qxsim::simDecodeRequest(20, frame, n, &rq, nullptr)) continue;
    qxsim::SimUltomapChunk c;
    c.offset = 0xABCD;
    if (!qxsim::simDecodeUltomapChunk(rq, &c)) {
      require(c.offset == 0xABCD && c.chunk.empty());
      continue;
    }
    require(6 + c.chunk.size() <= rq.fields.size() && c.chunk.size() <= 127);
    checkTake(s, c, status);
  }
  return 0;
}
