/*
 * Parses request bytes into structs and builds the answer bytes, keeping no state between calls. A
 * frame goes through simDecodeRequest first; simDecodeUltomapChunk then works on the fields that
 * call filled. The answer builders all end in simAnswerFrame, which alone appends the CRC, so
 * callers pass payloads without one.
 */
#include "sim/radio/sim_radio_frame.h"

#include <cstring>

#include "protocols/radio_guards.h"
#include "utils/gen_utils.h"

namespace qxsim {
namespace {

constexpr uint8_t kRead = 3, kWrite = 16, kInternalPayload = 117, kUltomapSubcode = 6;
constexpr size_t kReadFields = 5;   // function, code (2), p1, p2
constexpr size_t kWriteHead = 6;    // function, code (2), reserved (2), size

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

// The CRC is taken before the first push, so it covers neither of its own bytes. It goes low byte
// first: 0x1234 is appended as 34 12.
void addCrc(Bytes& b) {
  const uint16_t crc = calc_crc16(b.data(), static_cast<uint16_t>(b.size()));
  b.push_back(static_cast<uint8_t>(crc & 0xFF));
  b.push_back(static_cast<uint8_t>(crc >> 8));
}

}  // namespace

bool simDecodeRequest(uint8_t destination, const uint8_t* b, size_t n, SimRadioRequest* out, std::string* why) {
  if (n < 1 || !b) return fail(why, "empty frame");
  SimRadioRequest rq;
  rq.destination = destination;
  rq.function = b[0];
  rq.fields.assign(b + 1, b + n);
  if (rq.function == kRead) {
    if (n < kReadFields) return fail(why, "read too short");
    rq.code = le16(b + 1);
    rq.p1 = b[3];
    rq.p2 = b[4];
  } else if (rq.function == kWrite) {
    if (n < kWriteHead) return fail(why, "write too short");
    rq.code = le16(b + 1);
    rq.reserved0 = b[3];
    rq.reserved1 = b[4];
    const size_t size = b[5];
    // A size byte of 4 needs at least 10 bytes. Surplus bytes are accepted but stay out of data;
    // they remain in fields.
    if (kWriteHead + size > n) return fail(why, "write data beyond the frame");
    rq.data.assign(b + kWriteHead, b + kWriteHead + size);
  }
  *out = std::move(rq);
  return true;
}

SimRadioOptionChange simReadRadioOptions(const Bytes& d) {
  SimRadioOptionChange c;
  size_t i = 0;
  while (i < d.size()) {
    const uint8_t code = d[i];
    // Item length counts the code byte. For 00 05 09 02, the walk sets newAddress 5, steps to
    // index 2 and sets channel 2; a repeated code overwrites the earlier value.
    size_t item = code == 1 || code == 8 ? 3 : code == 7 ? 4 : 2;
    // Checked before d[i + 1] is read; options already found are kept.
    if (code >= 16 || i + item > d.size()) break;
    if (code == 0) c.newAddress = d[i + 1];
    if (code == 9) c.channel = d[i + 1];
    i += item;
  }
  return c;
}

bool simGuardMatches(uint16_t code, const Bytes& data) {
  const uint8_t* guard = radioGuardFor(code);
  if (!guard) return true;
  return data.size() >= 4 && std::memcmp(data.data(), guard, 4) == 0;
}

bool simDecodeUltomapChunk(const SimRadioRequest& rq, SimUltomapChunk* out) {
  const Bytes& f = rq.fields;
  if (rq.function != kInternalPayload || f.size() < 6 || f[0] != kUltomapSubcode) return false;
  // The low seven bits are the chunk length, the top bit marks the last chunk: 0x85 is five bytes,
  // last.
  const size_t n = f[1] & 0x7F;
  if (6 + n > f.size()) return false;
  out->offset = static_cast<uint32_t>(f[2]) | static_cast<uint32_t>(f[3]) << 8 | static_cast<uint32_t>(f[4]) << 16 |
                static_cast<uint32_t>(f[5]) << 24;
  out->chunk.assign(f.data() + 6, f.data() + 6 + n);
  out->last = (f[1] & 0x80) != 0;
  return true;
}

Bytes simAnswerFrame(uint8_t sender, uint8_t function, const Bytes& payload) {
  Bytes b{sender, function};
  b.insert(b.end(), payload.begin(), payload.end());
  addCrc(b);
  return b;
}

Bytes simReadAnswer(uint8_t sender, const Bytes& data) {
  // The count is a single byte, so it matches only data of up to 255 bytes.
  Bytes p{static_cast<uint8_t>(data.size())};
  p.insert(p.end(), data.begin(), data.end());
  return simAnswerFrame(sender, kRead, p);
}

Bytes simWriteAnswer(uint8_t sender, const SimRadioRequest& rq) {
  return simAnswerFrame(sender, kWrite,
                        {static_cast<uint8_t>(rq.code & 0xFF), static_cast<uint8_t>(rq.code >> 8), rq.reserved0,
                         rq.reserved1, static_cast<uint8_t>(rq.data.size())});
}

Bytes simErrorAnswer(uint8_t sender, uint8_t function, uint8_t code) {
  return simAnswerFrame(sender, static_cast<uint8_t>(function | 0x80), {code});
}

}  // namespace qxsim
