// The auxiliary UART's byte hunt against any byte stream, checked against a reference
// decoder written the plain way: a datagram is 8 bytes starting at a 0x39 0xB4 pair
// whose checksum matches, and the hunt resumes right after each datagram taken (good
// or bad) or at the next first byte otherwise. Every datagram the decoder reports must
// be the reference's, at the same byte, with the same contents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "protocols/uart2f0.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// Position just after the next complete 8-byte window from `from` on, or 0 when the
// stream ends first; `good` tells whether its checksum matched.
size_t referenceNext(const uint8_t* d, size_t size, size_t from, bool* good) {
  for (size_t i = from; i + 1 < size; ++i) {
    if (d[i] != UART2F0_FIRST_BYTE || d[i + 1] != UART2F0_SECOND_BYTE) continue;
    if (i + UART2F0_DATAGRAM_LEN > size) return 0;
    uint8_t sum = 0;
    for (size_t k = 0; k + 1 < UART2F0_DATAGRAM_LEN; ++k) sum = static_cast<uint8_t>(sum + d[i + k]);
    *good = sum == d[i + UART2F0_DATAGRAM_LEN - 1];
    return i + UART2F0_DATAGRAM_LEN;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Uart2f0Decoder decoder;
  size_t pos = 0;
  bool good = false;
  size_t expectEnd = referenceNext(data, size, 0, &good);
  for (; pos < size; ++pos) {
    const bool got = decoder.feed(data[pos]);
    const bool atEnd = expectEnd != 0 && pos + 1 == expectEnd;
    require(got == (atEnd && good));
    if (got) require(std::memcmp(decoder.datagram(), data + pos + 1 - UART2F0_DATAGRAM_LEN, UART2F0_DATAGRAM_LEN) == 0);
    if (atEnd) expectEnd = referenceNext(data, size, expectEnd, &good);
  }
  return 0;
}
