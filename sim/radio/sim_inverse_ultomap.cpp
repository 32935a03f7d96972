/*
 * Keeps the bytes of an uploaded map in one buffer and answers the control lines that inspect it
 * or make confirmations go missing. The status is settled first, bytes are stored only under
 * status 0, and the loss of the confirmation is decided last, so a lost answer never undoes a
 * stored chunk.
 */
#include "sim/radio/sim_inverse_ultomap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "sim/mboard/sim_motherboard.h"  // toHex

namespace qxsim {
namespace {

constexpr uint8_t kConfirmSubcode = 7;
constexpr long kDumpLineMax = 1024;  // bytes one "ultomap dump" line gives

// Base 0 lets strtol read 0x10 as 16 and 010 as 8; trailing characters fail the test for the end
// of the string.
bool number(const std::string& s, long lo, long hi, long* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtol(s.c_str(), &end, 0);
  return *end == 0 && *v >= lo && *v <= hi;
}

}  // namespace

Bytes SimUltoMapStore::take(const SimUltomapChunk& c, uint8_t status) {
  const uint32_t n = static_cast<uint32_t>(c.chunk.size());
  // Compared without adding, so that an offset near 2^32 cannot wrap past the check.
  if (status == 0 && (c.offset > kMaxBytes || n > kMaxBytes - c.offset)) status = kRefusedStatus;
  if (status == 0) {
    // A chunk at offset 0 starts a new map: nothing of an older, longer one stays.
    if (c.offset == 0) {
      held_.clear();
      last_ = false;
    }
    // Grows only, and fills a gap before the chunk with zeros; the last chunk below may also cut:
    // 300 bytes held, a last chunk of 50 at offset 100 leaves 150.
    if (held_.size() < c.offset + n) held_.resize(c.offset + n, 0);
    std::copy(c.chunk.begin(), c.chunk.end(), held_.begin() + c.offset);
    if (c.last) {
      held_.resize(c.offset + n);
      last_ = true;
    }
    chunks_++;
  }
  // A refused chunk's confirmation uses up one of the losses too.
  if (lose_ > 0) {
    lose_--;
    lost_++;
    return {};
  }
  return {kConfirmSubcode, static_cast<uint8_t>(n), status};
}

std::string SimUltoMapStore::summary() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "size %zu last %d chunks %d lost %d\n", held_.size(), last_ ? 1 : 0, chunks_, lost_);
  return buf;
}

bool simUltoMapControl(SimUltoMapStore& s, const std::vector<std::string>& w, std::string* out, const char** why) {
  long a = 0, b = 0;
  if (w.empty()) {
    *out = s.summary();
  } else if (w[0] == "lose" && w.size() == 2 && number(w[1], 0, 1000, &a)) {
    s.loseConfirmations(static_cast<int>(a));
  } else if (w[0] == "dump" && w.size() == 3 && number(w[1], 0, SimUltoMapStore::kMaxBytes, &a) &&
             number(w[2], 0, kDumpLineMax, &b)) {
    const Bytes& h = s.bytes();
    // Both ends are clamped to the bytes held, so a dump from beyond them gives an empty line.
    const size_t from = std::min(h.size(), static_cast<size_t>(a));
    const size_t to = std::min(h.size(), from + static_cast<size_t>(b));
    *out = toHex(Bytes(h.begin() + static_cast<std::ptrdiff_t>(from), h.begin() + static_cast<std::ptrdiff_t>(to))) + "\n";
  } else if (w[0] == "clear" && w.size() == 1) {
    s.clear();
  } else {
    *why = "bad ultomap";
    return false;
  }
  return true;
}

}  // namespace qxsim
