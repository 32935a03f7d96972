/*
 * Builds host requests and puts answers into words. Both request builders lay out the fields low
 * byte first and let hostWithCrc() close the frame. The describer tells answers apart by size and
 * function byte, and still describes one whose CRC is bad, with a note at the end.
 */
#include "sim/host/host_frame.h"

#include <cstdio>

#include "sim/mboard/sim_motherboard.h"
#include "utils/gen_utils.h"

namespace qxsim {

namespace {

constexpr size_t kMaxFrame = 255;
constexpr uint8_t kPreliminary = 0x7F;

// Low byte first: 0x1234 is sent as 34 12.
void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// Formats may use fewer than three numbers, since printf ignores surplus arguments. Text beyond 95
// characters is cut.
std::string fmt(const char* f, int a, int b = 0, int c = 0) {
  char buf[96];
  std::snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}

// a[2] counts the data bytes; address, function, count and two CRC bytes add five, so a count of 4
// needs a 9-byte answer. The caller guarantees at least 5 bytes.
std::string describeRead(const Bytes& a, const std::string& kind) {
  const size_t n = a[2];
  if (a.size() != n + 5) return kind + fmt(" of %d data bytes with a wrong size", static_cast<int>(n));
  return kind + fmt(" from %d, %d data bytes: ", a[0], static_cast<int>(n)) + toHex(Bytes(a.begin() + 3, a.end() - 2));
}

}  // namespace

Bytes hostWithCrc(Bytes frame) {
  const uint16_t crc = calc_crc16(frame.data(), static_cast<uint16_t>(frame.size()));
  put16(frame, crc);
  return frame;
}

bool hostCrcOk(const Bytes& frame) {
  // calc_crc16 takes a 16-bit length, so a longer frame is refused before the cast could shorten
  // it: 65537 would turn into 1.
  return frame.size() >= 2 && frame.size() <= 0xFFFF && calc_crc16(frame.data(), static_cast<uint16_t>(frame.size())) == 0;
}

Bytes hostReadRequest(uint8_t address, uint16_t code, uint8_t mode, uint8_t option) {
  Bytes b = {address, 3};
  put16(b, code);
  b.push_back(mode);
  b.push_back(option);
  return hostWithCrc(b);
}

Bytes hostWriteRequest(uint8_t address, uint8_t function, uint16_t code, uint8_t mode, uint8_t option,
                       const Bytes& data) {
  // Seven head bytes and two CRC bytes leave 246 for data. Longer data is cut, and the count byte
  // holds the cut length.
  const size_t n = data.size() < kMaxFrame - 9 ? data.size() : kMaxFrame - 9;
  Bytes b = {address, function};
  put16(b, code);
  b.push_back(mode);
  b.push_back(option);
  b.push_back(static_cast<uint8_t>(n));
  b.insert(b.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  return hostWithCrc(b);
}

std::string hostDescribeAnswer(const Bytes& a) {
  if (a.size() < 5) return fmt("too short answer of %d bytes", static_cast<int>(a.size()));
  std::string crc = hostCrcOk(a) ? "" : " (bad CRC)";
  const uint8_t f = a[1];
  // An error answer has the top bit set on the function it replies to: 0x83 reports an error for
  // function 3.
  if (a.size() == 5 && (f & 0x80)) return fmt("error %d from %d to function %d", a[2], a[0], f & 0x7F) + crc;
  if (f == 3) return describeRead(a, "read answer") + crc;
  // Code and result exist in the 8-byte layout alone; -1 marks their absence and keeps other sizes
  // out of the acknowledgement branch.
  const int code = a.size() == 8 ? (a[2] | a[3] << 8) : -1;
  const int result = a.size() == 8 ? (a[4] | a[5] << 8) : -1;
  // Tested before the general acknowledgement below, which would also accept code 0 with result 0.
  if (f == kPreliminary && code == 0 && result == 0) return fmt("write to %d sent on air", a[0]) + crc;
  if (f == kPreliminary && a.size() == a[2] + 5u) return describeRead(a, "preliminary read answer") + crc;
  if (code >= 0 && (f == 16 || f == 17 || f == kPreliminary)) {
    const char* kind = f == kPreliminary ? "preliminary write acknowledgement" : "write acknowledgement";
    return std::string(kind) + fmt(" from %d, code 0x%04x, result %d", a[0], code, result) + crc;
  }
  return fmt("answer from %d with function %d", a[0], f) + crc;
}

}  // namespace qxsim
