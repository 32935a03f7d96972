// The motherboard link's frame codec against any bytes: an answer check never reads
// past the m + 5 bytes it was given and gives one of its documented results; a built
// request stays within its buffer, has the stated size, and checks good; one flipped
// bit in it is always caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocols/pi2m_frame.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool isCheckResult(uint16_t r) {
  return r == PI2M_OK || r == PI2M_BAD_CRC || r == PI2M_BAD_START || r == PI2M_ERROR_CODE_ZERO ||
         (r >= 1 && r <= 255);
}

// The first byte picks the answer size m; the rest is the answer itself, copied to a
// buffer of exactly m + 5 bytes so any read beyond it is caught.
void checkAnswer(const uint8_t* data, size_t size) {
  if (size < 1) return;
  uint16_t m = data[0];
  std::vector<uint8_t> answer(m + PI2M_FRAME_OVERHEAD, 0);
  for (size_t i = 1; i < size && i - 1 < answer.size(); i++) answer[i - 1] = data[i];
  uint16_t r = pi2m_check_answer(answer.data(), m);
  require(isCheckResult(r));
  if (r >= 1 && r <= 255) require((answer[1] & PI2M_ERROR_FLAG) && answer[2] == r);
}

// Bytes: [cmd][capacity low][capacity high][payload...].
void buildRequest(const uint8_t* data, size_t size) {
  if (size < 3) return;
  uint8_t cmd = data[0] & static_cast<uint8_t>(~PI2M_ERROR_FLAG);
  uint16_t cap = static_cast<uint16_t>(data[1] | (data[2] << 8)) % 300;
  size_t rest = size - 3;
  uint16_t n = static_cast<uint16_t>(rest > 400 ? 400 : rest);
  std::vector<uint8_t> payload(data + 3, data + 3 + n);
  std::vector<uint8_t> out(cap);
  uint16_t built = pi2m_build_request(cmd, payload.data(), n, out.data(), cap);
  bool fits = n <= PI2M_MAX_PAYLOAD && n + PI2M_FRAME_OVERHEAD <= cap;
  if (!fits) {
    require(built == 0);
    return;
  }
  require(built == n + PI2M_FRAME_OVERHEAD);
  require(out[0] == PI2M_FRAME_START && out[1] == cmd && out[2] == n);
  for (uint16_t i = 0; i < n; i++) require(out[3 + i] == payload[i]);
  require(pi2m_check_answer(out.data(), n) == PI2M_OK);
  // A flipped bit past the start byte and command is a CRC failure, never a good frame.
  if (n > 0) {
    size_t bit = (static_cast<size_t>(data[1]) * 7 + data[2]) % (static_cast<size_t>(n + 2) * 8);
    out[3 + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    require(pi2m_check_answer(out.data(), n) == PI2M_BAD_CRC);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkAnswer(data, size);
  buildRequest(data, size);
  return 0;
}
