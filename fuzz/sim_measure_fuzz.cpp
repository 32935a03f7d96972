// The measuring beacons' reading of the time reset 'Q' and the range read 'S' against
// any bytes. Checked: a refused frame leaves the record as it was and says why; an
// accepted time reset has a list length the layouts allow, six slots plus at most the
// frame's own bytes of item receivers, and its answers stay within the frame sizes a
// beacon sends (15 bytes for the transmitter, 26 for each range result, 58 and an 84 of
// whole items in a multi-frequency cycle); a published
// position is kept only from a coordinates or beacons-pack frame with an item.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/radio/sim_measure.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void timeReset(const uint8_t* data, size_t size) {
  qxsim::SimTimeReset q;
  q.transmitter = 0xEE;
  std::string why;
  if (!qxsim::simDecodeTimeReset(data, size, &q, &why)) {
    require(q.transmitter == 0xEE && q.receivers.empty() && !why.empty());
    return;
  }
  require(q.listLen >= 4 && q.listLen <= 13 && size >= 17u + q.listLen);
  require(q.receivers.size() >= 6 && q.receivers.size() <= 6 + size);
  require(q.mode & 0x04);
  qxsim::SimMeasureWorld world;
  for (uint8_t a = 1; a < 12; a++) world.place(a, {a * 1000.0, 0, 0});
  world.place(q.transmitter, {0, 0, 0});
  const auto answers = world.answersToTimeReset(q, 10.0, [](size_t) { return 0.0005; });
  for (const auto& a : answers) {
    // A multi-frequency cycle's receivers answer with 58 bytes and up to 3 items in 84.
    const size_t n = a.frame.size();
    require(n == 15 || n == 26 || (q.multiFrequency() && (n == 58 || n == 13 || n == 22 || n == 31)));
    require(a.due >= 10.0);
  }
}

void rangeRead(const uint8_t* data, size_t size) {
  qxsim::SimRangeRead s;
  s.transmitter = 0xEE;
  std::string why;
  if (!qxsim::simDecodeRangeRead(data, size, &s, &why)) require(s.transmitter == 0xEE && !why.empty());
}

void published(const uint8_t* data, size_t size) {
  qxsim::SimMeasureWorld world;
  world.notePublished(data, size, 1.0);
  const qxsim::SimPublished* p = size >= 3 ? world.published(data[2]) : nullptr;
  if (!p) return;
  require(size >= 9 && (data[0] == 87 || data[0] == 94 || data[0] == 95) && (data[1] & 0x7F) != 0);
  require(std::isfinite(p->position.x) && std::fabs(p->position.x) <= 2147483648.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  timeReset(data, size);
  rangeRead(data, size);
  published(data, size);
  return 0;
}
