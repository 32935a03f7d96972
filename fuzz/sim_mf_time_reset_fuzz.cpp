// The measuring beacons' reading of a multi-frequency time reset 'Q' (transmitter 255,
// F from 1 to 8 frequencies, any items) and their answers. Input: byte 0 gives F, byte
// 1 the frequency mask (bits added from bit 0 until it has F), then the frame's other
// fields and items; the raw input is also read as a frame of its own. Checked: a refused
// frame leaves the record as it was and says why; an accepted multi-frequency frame
// names as many transmitters as its mask has bits and as the list length allows; every
// answer is a transmitter's 15 bytes, a 58-byte range result from a listed receiver or
// a function 84 of one to three whole items, never before the time reset.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "protocols/mf_range_items.h"
#include "sim/radio/sim_measure.h"

namespace {

constexpr double kTR = 10.0;

void require(bool ok) {
  if (!ok) std::abort();
}

qxsim::Bytes multiFrequencyFrame(const uint8_t* data, size_t size) {
  auto at = [&](size_t i) { return i < size ? data[i] : static_cast<uint8_t>(0); };
  const uint8_t F = static_cast<uint8_t>(1 + at(0) % 8);
  uint8_t mask = at(1);
  for (uint8_t bit = 0; std::bitset<8>(mask).count() < F; ++bit) mask |= static_cast<uint8_t>(1u << bit);
  while (std::bitset<8>(mask).count() > F) mask &= static_cast<uint8_t>(mask - 1);  // drop the lowest
  qxsim::Bytes b{81, 255};
  size_t i = 2;
  for (int k = 0; k < 15; ++k) b.push_back(at(i++));  // distance, wake, receivers, wait, slot, tx slot
  b.push_back(mask);
  for (uint8_t k = 0; k < F; ++k) b.push_back(at(i++));
  b.push_back(at(i++));                                   // search mask
  b.push_back(static_cast<uint8_t>(at(i++) | 0x04));      // mode
  for (; i < size; ++i) b.push_back(data[i]);             // items and the trailing byte
  return b;
}

void check(const uint8_t* frame, size_t size) {
  qxsim::SimTimeReset q;
  q.transmitter = 0xEE;
  std::string why;
  if (!qxsim::simDecodeTimeReset(frame, size, &q, &why)) {
    require(q.transmitter == 0xEE && q.transmitters.empty() && !why.empty());
    return;
  }
  require(q.listLen >= 4 && q.listLen <= 13 && size >= 17u + q.listLen);
  if (q.multiFrequency()) {
    require(q.transmitters.size() + 4 == q.listLen);
    require(std::bitset<8>(q.freqMask).count() == q.transmitters.size());
  }
  qxsim::SimMeasureWorld world;
  for (uint8_t a = 1; a < 40; a++) {
    world.place(a, {a * 700.0, (a % 5) * 900.0, 0});
    if (a >= 20) world.setMobileFrequency(a, static_cast<uint16_t>(19000 + 3000 * (a % 9)));
  }
  size_t ranges = 0, more = 0;
  for (const auto& a : world.answersToTimeReset(q, kTR, [](size_t) { return 0.0005; })) {
    require(a.due >= kTR && a.frame.size() >= 4);
    const size_t n = a.frame.size();
    if (a.frame[1] == 81) {
      require(n == 15);
    } else if (a.frame[1] == 84) {
      require(q.multiFrequency() && (n - 4) % MF_RANGE_ITEM_LEN == 0 && n > 4 && (n - 4) / MF_RANGE_ITEM_LEN <= 3);
      ++more;
    } else {
      require(a.frame[1] == 83 && n == (q.multiFrequency() ? MF_RANGE_RESULT_LEN : 26u));
      ++ranges;
    }
  }
  // Each listed receiver answers once; a searching mobile is heard by any beacon in range.
  require(more <= ranges && (q.searchMode() || ranges <= q.receivers.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qxsim::Bytes frame = multiFrequencyFrame(data, size);
  check(frame.data(), frame.size());
  check(data, size);
  return 0;
}
