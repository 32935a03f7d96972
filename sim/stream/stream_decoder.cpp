/*
 * Cuts a raw UART byte stream into frames and prints each as one line of text. StreamSplitter
 * buffers what feed() gives it, and next() hands out junk runs and whole frames until it needs
 * more bytes; finish() gives up the rest at the end. decodeStreamFrame() checks size and CRC, and
 * the describe functions read the payload field by field through FieldReader into a Line.
 * Multi-byte fields are little-endian, so the order of the reads is the wire layout.
 */
#include "sim/stream/stream_decoder.h"

#include <cstdio>

#include "utils/gen_utils.h"

namespace qxsim {
namespace {

constexpr uint8_t kStart = 0xFF;
// Start byte, packet type, two code bytes (low first) and the payload size.
constexpr size_t kHeader = 5;

bool knownPacketType(uint8_t t) { return t == 0x47 || t == 0x4A; }

// Reads little-endian fields; a read past the end gives 0 and marks the reader short.
class FieldReader {
 public:
  // Keeps a reference only, so the bytes must outlive the reader.
  explicit FieldReader(const StreamBytes& b) : b_(b) {}
  uint64_t le(size_t bytes) {
    uint64_t v = 0;
    // A failed read also moves to the end, so later reads give 0 too instead of picking up bytes
    // from the wrong field.
    if (at_ + bytes > b_.size()) {
      short_ = true;
      at_ = b_.size();
      return 0;
    }
    // Bytes 34 12 give 0x1234. The cast to 64 bits comes before the shift because an 8-byte stamp
    // shifts by up to 56.
    for (size_t i = 0; i < bytes; i++) v |= static_cast<uint64_t>(b_[at_ + i]) << (8 * i);
    at_ += bytes;
    return v;
  }
  uint8_t u8() { return static_cast<uint8_t>(le(1)); }
  uint16_t u16() { return static_cast<uint16_t>(le(2)); }
  uint32_t u32() { return static_cast<uint32_t>(le(4)); }
  // The cast restores the sign: 0xFFFE becomes -2.
  int16_t i16() { return static_cast<int16_t>(u16()); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  void skip(size_t n) {
    if (at_ + n > b_.size()) {
      short_ = true;
      at_ = b_.size();
    } else {
      at_ += n;
    }
  }
  bool isShort() const { return short_; }
  size_t left() const { return b_.size() - at_; }
  // False (and the reader marked short) when fewer than n bytes are left.
  bool has(size_t n) {
    if (left() < n) short_ = true;
    // Once the reader is short this stays false, whatever n is.
    return !short_;
  }

 private:
  const StreamBytes& b_;
  size_t at_ = 0;
  bool short_ = false;
};

class Line {
 public:
  Line& text(const char* s) {
    s_ += s;
    return *this;
  }
  Line& num(const char* name, long long v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, " %s=%lld", name, v);
    s_ += buf;
    return *this;
  }
  Line& hex(const char* name, unsigned v, int digits) {
    char buf[32];
    // digits is a minimum width padded with zeros: code 0x11 with 4 digits prints as 0x0011.
    std::snprintf(buf, sizeof buf, " %s=0x%0*X", name, digits, v);
    s_ += buf;
    return *this;
  }
  Line& triple(const char* name, long long a, long long b, long long c) {
    char buf[96];
    std::snprintf(buf, sizeof buf, " %s=%lld,%lld,%lld", name, a, b, c);
    s_ += buf;
    return *this;
  }
  Line& bytes(const StreamBytes& b, size_t from) {
    for (size_t i = from; i < b.size(); i++) {
      char buf[4];
      std::snprintf(buf, sizeof buf, " %02X", b[i]);
      s_ += buf;
    }
    return *this;
  }
  std::string str() const { return s_; }

 private:
  std::string s_;
};

// Bit 0x80 of the code selects an 8-byte time stamp instead of a 4-byte one, which is why 0x0083
// is 4 bytes longer than 0x0003.
bool globalTime(uint16_t code) { return code & 0x0080; }

uint64_t stamp(FieldReader& r, uint16_t code) { return r.le(globalTime(code) ? 8 : 4); }

// The length follows from the reads: code 0x0001 has 4 stamp, 6 coordinate, 1 flags, 1 address, 2
// angle and 2 age bytes, 16 in all. The optional velocity adds a marker byte and 6 more, giving
// 23.
void position(FieldReader& r, uint16_t code, Line& l) {
  l.text("position").hex("code", code, 4);
  const uint64_t t = stamp(r, code);
  const bool cm = code == 0x0001;
  // The declarators are evaluated in order, so x, y and z come off the wire in that order.
  const long long x = cm ? r.i16() : r.i32(), y = cm ? r.i16() : r.i32(), z = cm ? r.i16() : r.i32();
  const uint8_t flags = r.u8();
  l.num("addr", r.u8()).num("t", static_cast<long long>(t)).triple(cm ? "cm" : "mm", x, y, z).hex("flags", flags, 2);
  l.num("angle", r.u16()).num("age", r.u16());
  // Velocity is printed only when the marker byte is exactly 1.
  if (r.left() > 0 && r.u8() == 1) {
    const long long vx = r.i16(), vy = r.i16(), vz = r.i16();
    l.triple("v", vx, vy, vz);
  }
}

void beacons(FieldReader& r, uint16_t code, Line& l) {
  const bool mm = code == 0x0012;
  const uint8_t k = r.u8();
  l.text("beacons").hex("code", code, 4).num("k", k).text(mm ? " mm" : " cm");
  // One entry is address, three coordinates and a skipped byte: 14 bytes in mm, 8 in cm. With k=3
  // and 20 bytes left in cm, two entries print, then 4 bytes are too few and the line is marked
  // short.
  for (uint8_t i = 0; i < k && r.has(mm ? 14 : 8); i++) {
    const long long a = r.u8();
    const long long x = mm ? r.i32() : r.i16(), y = mm ? r.i32() : r.i16(), z = mm ? r.i32() : r.i16();
    r.skip(1);
    l.num("b", a).triple("at", x, y, z);
  }
}

void imuRaw(FieldReader& r, uint16_t code, Line& l) {
  long long v[9];
  for (long long& x : v) x = r.i16();
  const long long addr = r.u8();
  // These bytes are not shown but must be passed over, or the stamp would be read from the wrong
  // place.
  r.skip(5);
  const uint64_t t = stamp(r, code);
  l.text("imu-raw").hex("code", code, 4).num("addr", addr).num("t", static_cast<long long>(t));
  l.triple("acc", v[0], v[1], v[2]).triple("gyro", v[3], v[4], v[5]).triple("mag", v[6], v[7], v[8]);
  l.hex("flags", r.u8(), 2);
}

void imuFused(FieldReader& r, uint16_t code, Line& l) {
  // Order on the wire: position in 32-bit fields, then quaternion, velocity and acceleration in
  // 16-bit ones.
  long long p[3], q[4], v[3], a[3];
  for (long long& x : p) x = r.i32();
  for (long long& x : q) x = r.i16();
  for (long long& x : v) x = r.i16();
  for (long long& x : a) x = r.i16();
  const long long addr = r.u8();
  r.skip(1);
  const uint64_t t = stamp(r, code);
  l.text("imu-fused").hex("code", code, 4).num("addr", addr).num("t", static_cast<long long>(t));
  l.triple("mm", p[0], p[1], p[2]).text(" q=").num("w", q[0]).triple("xyz", q[1], q[2], q[3]);
  l.triple("v", v[0], v[1], v[2]).triple("acc", a[0], a[1], a[2]).hex("flags", r.u8(), 2);
}

void distances(FieldReader& r, uint16_t code, Line& l) {
  l.text("distances").hex("code", code, 4).num("addr", r.u8());
  long long rx[4], mm[4];
  // All four slots are read, even unused ones, so that the stamp is found at its fixed place;
  // slots with rx 0 are left out only when printing.
  for (int i = 0; i < 4; i++) {
    rx[i] = r.u8();
    mm[i] = r.u32();
    r.skip(1);
  }
  const uint64_t t = stamp(r, code);
  l.num("t", static_cast<long long>(t)).num("age", r.u16());
  for (int i = 0; i < 4; i++)
    if (rx[i]) l.num("rx", rx[i]).num("mm", mm[i]);
}

void telemetry(FieldReader& r, Line& l) {
  const long long mv = r.u16();
  // The signed cast matters: byte 0xC4 is -60, not 196.
  const long long dbm = static_cast<int8_t>(r.u8());
  l.text("telemetry").num("addr", r.u8()).num("mv", mv).num("dbm", dbm);
}

void quality(FieldReader& r, Line& l) {
  // Only the lowest bit of the fourth byte is printed as ready.
  const long long addr = r.u8(), trust = r.u8(), zone = r.u8(), ready = r.u8() & 1, prev = r.u8();
  l.text("quality").num("addr", addr).num("trust", trust).num("zone", zone).num("ready", ready).num("prev", prev);
}

// Expected payload size by code; -1 for codes whose size varies.
int expectedSize(uint16_t code, size_t actual) {
  switch (code) {
    case 0x0001: return actual == 23 ? 23 : 16;
    case 0x0011: return actual == 29 ? 29 : 22;
    case 0x0081: return actual == 33 ? 33 : 26;
    case 0x0003: return 32;
    case 0x0083: return 36;
    case 0x0005: return 42;
    case 0x0085: return 46;
    case 0x0004: return 32;
    case 0x0084: return 36;
    case 0x0006:
    case 0x0007: return 16;
    default: return -1;
  }
}

// False leaves both reader and line untouched, so the caller can write its generic line.
bool describeKnown(FieldReader& r, const StreamFrame& f, Line& l) {
  switch (f.code) {
    case 0x0001: case 0x0011: case 0x0081: position(r, f.code, l); return true;
    case 0x0002: case 0x0012: beacons(r, f.code, l); return true;
    case 0x0003: case 0x0083: imuRaw(r, f.code, l); return true;
    case 0x0005: case 0x0085: imuFused(r, f.code, l); return true;
    case 0x0004: case 0x0084: distances(r, f.code, l); return true;
    case 0x0006: telemetry(r, l); return true;
    case 0x0007: quality(r, l); return true;
    default: return false;
  }
}

}  // namespace

StreamItem decodeStreamFrame(const uint8_t* data, size_t n) {
  StreamItem it;
  it.raw.assign(data, data + n);
  // Torn stands until size and CRC are checked. With fewer than 5 bytes the frame fields stay at
  // their defaults.
  it.kind = StreamItemKind::Torn;
  if (n < kHeader) return it;
  // The largest size byte is 255, so a whole frame fits the 16-bit length passed to calc_crc16().
  const size_t whole = data[4] + STREAM_DECODER_MIN_FRAME;
  StreamFrame& f = it.frame;
  f.first = data[0];
  f.packetType = data[1];
  f.code = static_cast<uint16_t>(data[2] | data[3] << 8);
  // On a size mismatch the type and code are already filled in, but the payload stays empty.
  if (n != whole) return it;
  f.payload.assign(data + kHeader, data + n - 2);
  // The CRC runs over the frame including its own two check bytes, which gives 0 when the frame is
  // intact. A BadCrc item keeps its code and payload.
  it.kind = calc_crc16(data, static_cast<uint16_t>(n)) == 0 ? StreamItemKind::Frame : StreamItemKind::BadCrc;
  return it;
}

void StreamSplitter::feed(const uint8_t* data, size_t n) { buf_.insert(buf_.end(), data, data + n); }

// Gives at most one item per call, so call it until it returns false after each feed(). False
// leaves the buffer as it is.
bool StreamSplitter::next(StreamItem* out) {
  if (buf_.empty()) return false;
  size_t junk = 0;
  while (junk < buf_.size() && buf_[junk] != kStart) junk++;
  if (junk == buf_.size()) return false;  // wait for the next start byte
  // FF FF 47 gives one junk byte and then a frame start at the second FF. A single FF at the end
  // of the buffer is kept until the next byte shows what it is.
  if (junk == 0 && buf_.size() >= 2 && !knownPacketType(buf_[1])) junk = 1;  // a lone 0xFF
  if (junk > 0) {
    out->kind = StreamItemKind::Junk;
    // The caller may reuse *out, so a frame from an earlier item must not remain in it.
    out->frame = StreamFrame();
    out->raw.assign(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(junk));
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(junk));
    return true;
  }
  // The size byte is the last of the header, so the frame length is unknown until all 5 bytes are
  // in.
  if (buf_.size() < kHeader) return false;
  const size_t whole = buf_[4] + STREAM_DECODER_MIN_FRAME;
  if (buf_.size() < whole) return false;
  *out = decodeStreamFrame(buf_.data(), whole);
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(whole));
  return true;
}

// For use once next() has returned false and no more bytes will come: leftovers beginning with a
// start byte are a cut-off frame, others are junk.
bool StreamSplitter::finish(StreamItem* out) {
  if (buf_.empty()) return false;
  out->kind = buf_[0] == kStart ? StreamItemKind::Torn : StreamItemKind::Junk;
  out->frame = StreamFrame();
  out->raw = buf_;
  buf_.clear();
  return true;
}

std::string describeStreamFrame(const StreamFrame& f) {
  Line l;
  FieldReader r(f.payload);
  const int expected = expectedSize(f.code, f.payload.size());
  // Tested before the size check because a user payload may carry a code that also appears in the
  // size table.
  if (f.packetType == 0x4A) {
    l.text("user-payload").hex("code", f.code, 4).num("size", static_cast<long long>(f.payload.size()));
    return l.bytes(f.payload, 0).str();
  }
  // Code 0x0006 with 4 bytes prints "bad-size code=0x0006 size=4 expected=16" and no fields are
  // read.
  if (expected >= 0 && static_cast<size_t>(expected) != f.payload.size()) {
    l.text("bad-size").hex("code", f.code, 4).num("size", static_cast<long long>(f.payload.size()));
    return l.num("expected", expected).str();
  }
  if (!describeKnown(r, f, l)) {
    l.text("frame").hex("type", f.packetType, 2).hex("code", f.code, 4).num("size", static_cast<long long>(f.payload.size()));
    l.bytes(f.payload, 0);
  }
  // The fixed layouts read no more than their checked size, so this note appears only for beacon
  // lists that end early.
  if (r.isShort()) l.text(" (short payload)");
  return l.str();
}

std::string describeStreamItem(const StreamItem& item) {
  Line l;
  switch (item.kind) {
    case StreamItemKind::Frame: return describeStreamFrame(item.frame);
    case StreamItemKind::BadCrc: l.text("bad-crc").hex("code", item.frame.code, 4); break;
    case StreamItemKind::Torn: l.text("torn"); break;
    case StreamItemKind::Junk: l.text("junk"); break;
  }
  l.num("bytes", static_cast<long long>(item.raw.size()));
  // Longer items show only their byte count, which keeps the line short.
  if (item.raw.size() <= 32) l.bytes(item.raw, 0);
  return l.str();
}

}  // namespace qxsim
