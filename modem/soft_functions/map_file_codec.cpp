/*
 * Converts map content to the byte image of the map file and back, without touching files or the
 * router. The image is a header with counts, fixed-size submap records, device records that may
 * each be followed by a variable block, and a tail. Encoding and decoding use the same
 * hand-written offsets, so a change to one side must be made on the other. Decoding walks the
 * bytes through one bounds-checked reader and gives up all records if the file ends too early.
 */
#include <cmath>
#include <cstring>
#include <set>

#include "soft_functions/map_file_codec.h"
#include "utils/le_bytes.h"

namespace {

// Copies the bit pattern through memcpy, which avoids aliasing trouble and keeps the float exact
// when getFloat reverses it.
void putFloat(uint8_t* p, float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  le_put32(p, bits);
}

float getFloat(const uint8_t* p) {
  const uint32_t bits = le_get32(p);
  float v = 0.0f;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void putPoint(uint8_t* p, const Vector3int& v) {
  le_put32(p, static_cast<uint32_t>(v.x));
  le_put32(p + 4, static_cast<uint32_t>(v.y));
  le_put32(p + 8, static_cast<uint32_t>(v.z));
}

Vector3int getPoint(const uint8_t* p) {
  return Vector3int(static_cast<int32_t>(le_get32(p)), static_cast<int32_t>(le_get32(p + 4)),
                    static_cast<int32_t>(le_get32(p + 8)));
}

// ---- submap record ----------------------------------------------------------------

constexpr size_t kPolygonOffset = 28;
// Points take 4 bytes each from offset 28 and the heights start at 60, which leaves room for (60 -
// 28) / 4 = 8 points. The four floats here then fill 64 to 79.
constexpr size_t kQuatOffset = 64;
constexpr size_t kMembersOffset = 95;
constexpr size_t kMemberSize = 3;

// Expects r to point at a zeroed record. Bytes 26 and 27, 90 to 94 and the slots of absent polygon
// points are not written here and keep that zero.
void putSubmap(const MapFileSubmap& s, uint8_t* r) {
  le_put32(r, MAP_FILE_SUBMAP_SIGNATURE);
  r[4] = s.id;
  r[5] = s.controlWord;
  le_put16(r + 6, s.angle_cdeg);
  putPoint(r + 8, s.basePoint);
  std::memcpy(r + 20, s.firstBeacons, 4);
  r[24] = s.maxDeviceDistance;
  // The count is capped before it is stored, so the byte in the file matches the points written
  // and the loop stays inside both the array and the record.
  const uint8_t n = s.numPoints < MAP_FILE_POLYGON_POINTS ? s.numPoints : MAP_FILE_POLYGON_POINTS;
  r[25] = n;
  for (uint8_t i = 0; i < n; ++i) {
    le_put16(r + kPolygonOffset + 4 * i, static_cast<uint16_t>(s.points[i].xCm));
    le_put16(r + kPolygonOffset + 4 * i + 2, static_cast<uint16_t>(s.points[i].yCm));
  }
  le_put16(r + 60, static_cast<uint16_t>(s.topHeightCm));
  le_put16(r + 62, static_cast<uint16_t>(s.bottomHeightCm));
  for (int i = 0; i < 4; ++i) putFloat(r + kQuatOffset + 4 * i, s.quat[i]);
  le_put32(r + 80, static_cast<uint32_t>(s.defaultNimbetsHeightMm));
  r[84] = s.helperBeaconAddress;
  r[85] = s.maxHelperDistanceDeviation_cm;
  r[86] = s.controlWord2;
  r[87] = s.measureTemperatureIntervalMin;
  r[88] = s.useTemperatureSubmap;
  r[89] = s.calibratingBeaconsIndex;
  for (uint8_t i = 0; i < MAP_FILE_SUBMAP_MEMBERS; ++i) {
    // Members are packed in 3 bytes, so the heights lie at unaligned offsets and are written byte
    // by byte: member 2 starts at 95 + 3 * 2 = 101 with its height at 102.
    uint8_t* m = r + kMembersOffset + kMemberSize * i;
    m[0] = s.members[i].address;
    le_put16(m + 1, static_cast<uint16_t>(s.members[i].heightCm));
  }
}

// Checks neither length nor signature; takeSubmaps does both before calling. The point count from
// the file is capped again, since a damaged byte could otherwise index past the array.
MapFileSubmap takeSubmap(const uint8_t* r) {
  MapFileSubmap s;
  s.id = r[4];
  s.controlWord = r[5];
  s.angle_cdeg = le_get16(r + 6);
  s.basePoint = getPoint(r + 8);
  std::memcpy(s.firstBeacons, r + 20, 4);
  s.maxDeviceDistance = r[24];
  s.numPoints = r[25] < MAP_FILE_POLYGON_POINTS ? r[25] : MAP_FILE_POLYGON_POINTS;
  for (uint8_t i = 0; i < s.numPoints; ++i) {
    s.points[i].xCm = static_cast<int16_t>(le_get16(r + kPolygonOffset + 4 * i));
    s.points[i].yCm = static_cast<int16_t>(le_get16(r + kPolygonOffset + 4 * i + 2));
  }
  s.topHeightCm = static_cast<int16_t>(le_get16(r + 60));
  s.bottomHeightCm = static_cast<int16_t>(le_get16(r + 62));
  for (int i = 0; i < 4; ++i) s.quat[i] = getFloat(r + kQuatOffset + 4 * i);
  s.defaultNimbetsHeightMm = static_cast<int32_t>(le_get32(r + 80));
  s.helperBeaconAddress = r[84];
  s.maxHelperDistanceDeviation_cm = r[85];
  s.controlWord2 = r[86];
  s.measureTemperatureIntervalMin = r[87];
  s.useTemperatureSubmap = r[88];
  s.calibratingBeaconsIndex = r[89];
  for (uint8_t i = 0; i < MAP_FILE_SUBMAP_MEMBERS; ++i) {
    const uint8_t* m = r + kMembersOffset + kMemberSize * i;
    s.members[i].address = m[0];
    s.members[i].heightCm = static_cast<int16_t>(le_get16(m + 1));
  }
  return s;
}

// ---- device record and its no-service block -----------------------------------------

uint8_t blockWords(const MapFileDevice& d) {
  return d.noServiceWords < MAP_FILE_NO_SERVICE_WORDS ? d.noServiceWords : MAP_FILE_NO_SERVICE_WORDS;
}

// Appends instead of filling a preset slot because the optional block makes the length vary. A
// block of two words adds 1 + 2 * 4 = 9 bytes after the fixed record.
void appendDevice(const MapFileDevice& d, std::vector<uint8_t>& out) {
  uint8_t r[MAP_FILE_DEVICE_SIZE] = {};
  le_put32(r, MAP_FILE_DEVICE_SIGNATURE);
  r[4] = d.adr;
  std::memcpy(r + 5, d.version, 6);
  putPoint(r + 11, d.pos);
  le_put32(r + 23, static_cast<uint32_t>(d.defaultHeightMm));
  le_put32(r + 27, d.activityMode);
  // Bit 5 announces the block, so it says exactly whether one is written.
  r[31] = static_cast<uint8_t>((d.flags & ~MAP_FILE_DEV_NO_SERVICE) | (d.hasNoService ? MAP_FILE_DEV_NO_SERVICE : 0));
  le_put32(r + 32, d.owlReplySlot);
  out.insert(out.end(), r, r + sizeof r);
  if (!d.hasNoService) return;
  const uint8_t n = blockWords(d);
  out.push_back(n);
  for (uint8_t i = 0; i < n; ++i) {
    uint8_t w[4];
    le_put32(w, d.noService[i]);
    out.insert(out.end(), w, w + 4);
  }
}

MapFileDevice takeDevice(const uint8_t* r) {
  MapFileDevice d;
  d.adr = r[4];
  std::memcpy(d.version, r + 5, 6);
  d.pos = getPoint(r + 11);
  d.defaultHeightMm = static_cast<int32_t>(le_get32(r + 23));
  d.activityMode = le_get32(r + 27);
  d.flags = r[31];
  d.owlReplySlot = le_get32(r + 32);
  return d;
}

// Reads the file front to back; every read is checked against what is left first.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Cannot wrap, because at_ moves only in take, after the check that n bytes are left.
  size_t left() const { return size_ - at_; }
  const uint8_t* take(size_t n) {
    // A refused read leaves the position where it was.
    if (left() < n) return nullptr;
    const uint8_t* p = data_ + at_;
    at_ += n;
    return p;
  }
  // The next four bytes as a word, or 0 when fewer are left.
  uint32_t peek32() const { return left() >= 4 ? le_get32(data_ + at_) : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Old writers set bit 5 without writing a block: one follows only when the next bytes
// do not start the next record or the tail.
bool blockFollows(const MapFileDevice& d, const Reader& in) {
  if (!(d.flags & MAP_FILE_DEV_NO_SERVICE) || in.left() == 0) return false;
  // With one to three bytes left this is 0 rather than a signature, so a block is assumed and
  // takeBlock decides whether the bytes suffice.
  const uint32_t next = in.peek32();
  return next != MAP_FILE_DEVICE_SIGNATURE && next != MAP_FILE_TAIL_SIGNATURE;
}

bool takeBlock(MapFileDevice& d, Reader& in) {
  const uint8_t* n = in.take(1);
  if (!n) return false;
  d.noServiceWords = *n < MAP_FILE_NO_SERVICE_WORDS ? *n : MAP_FILE_NO_SERVICE_WORDS;
  const uint8_t* words = in.take(4u * d.noServiceWords);
  if (!words) return false;
  for (uint8_t i = 0; i < d.noServiceWords; ++i) d.noService[i] = le_get32(words + 4 * i);
  d.hasNoService = true;
  return true;
}

bool takeSubmaps(Reader& in, MapFileDecoded& out) {
  std::set<uint8_t> seen;
  for (uint8_t i = 0; i < out.headerSubmaps; ++i) {
    const uint8_t* r = in.take(MAP_FILE_SUBMAP_SIZE);
    if (!r) return false;
    // The record is already consumed, so skipping it keeps the reader aligned on the next one. The
    // first record with a given id wins. The signature is tested first, so a damaged record cannot
    // reserve an id in seen.
    if (le_get32(r) != MAP_FILE_SUBMAP_SIGNATURE || r[4] == 255 || !seen.insert(r[4]).second) continue;
    out.content.submaps.push_back(takeSubmap(r));
  }
  return true;
}

bool takeDevices(Reader& in, MapFileDecoded& out) {
  for (uint8_t i = 0; i < out.headerDevices; ++i) {
    const uint8_t* r = in.take(MAP_FILE_DEVICE_SIZE);
    if (!r) return false;
    if (le_get32(r) != MAP_FILE_DEVICE_SIGNATURE) continue;
    MapFileDevice d = takeDevice(r);
    // Counts positions in the file, including skipped records, so it can differ from the index in
    // the devices list.
    d.fileIndex = i;
    // The block must be consumed before the address check below; otherwise the block of a rejected
    // device would be read as the next record.
    if (blockFollows(d, in) && !takeBlock(d, in)) return false;
    if (d.adr == 0 || d.adr == 255) continue;
    out.content.devices.push_back(d);
  }
  return true;
}

void takeTail(Reader& in, MapFileDecoded& out) {
  const uint8_t* t = in.take(MAP_FILE_TAIL_SIZE);
  // A missing or foreign tail is no error: the records stay valid and hasTail is not set.
  if (!t || le_get32(t) != MAP_FILE_TAIL_SIGNATURE) return;
  out.hasTail = true;
  out.content.tail.mapFlags = le_get32(t + 4);
  out.content.tail.ultoMapId = t[16];
}

// The header holds each count in one byte, so 300 records become 255 and the rest are not written.
// The cap also lets the uint8_t loops over these counts end.
uint8_t capped(size_t n) { return static_cast<uint8_t>(n < 255 ? n : 255); }

}  // namespace

uint16_t mapFileAngleToCdeg(float angleDeg) {
  if (!std::isfinite(angleDeg)) return 0;
  // Truncation toward zero, then into 0..35999 (done in double: no integer overflow for
  // any float).
  double c = std::fmod(std::trunc(static_cast<double>(angleDeg) * 100.0), 36000.0);
  // The value is a whole number here, so a negative one is at most -1 and the sum stays below
  // 36000. An angle of -0.5 becomes -50 and then 35950; 370.25 becomes 37025 and then 1025.
  if (c < 0) c += 36000.0;
  return static_cast<uint16_t>(c);
}

std::vector<uint8_t> mapFileEncode(const MapFileContent& content) {
  const uint8_t nSubmaps = capped(content.submaps.size());
  const uint8_t nDevices = capped(content.devices.size());
  // Header and submaps have a known total size, so they are laid out at once and zero-filled;
  // devices and the tail are appended behind them.
  std::vector<uint8_t> out(MAP_FILE_HEADER_SIZE + nSubmaps * MAP_FILE_SUBMAP_SIZE, 0);
  le_put32(out.data(), MAP_FILE_SIGNATURE);
  le_put32(out.data() + 4, content.mapChecksum);
  out[8] = content.stationaryBeacons4TrackingCount;
  // The device count comes before the submap count, although the submap records come first in the
  // file.
  out[9] = nDevices;
  out[10] = nSubmaps;
  for (uint8_t i = 0; i < nSubmaps; ++i)
    putSubmap(content.submaps[i], out.data() + MAP_FILE_HEADER_SIZE + i * MAP_FILE_SUBMAP_SIZE);
  for (uint8_t i = 0; i < nDevices; ++i) appendDevice(content.devices[i], out);
  uint8_t tail[MAP_FILE_TAIL_SIZE] = {};
  le_put32(tail, MAP_FILE_TAIL_SIGNATURE);
  le_put32(tail + 4, content.tail.mapFlags);
  tail[16] = content.tail.ultoMapId;
  out.insert(out.end(), tail, tail + sizeof tail);
  return out;
}

MapFileDecoded mapFileDecode(const uint8_t* data, size_t size) {
  MapFileDecoded out;
  // Empty input returns the default result, which keeps an erased file apart from one with a bad
  // header.
  if (size == 0) return out;
  Reader in(data, size);
  const uint8_t* h = in.take(MAP_FILE_HEADER_SIZE);
  if (!h || le_get32(h) != MAP_FILE_SIGNATURE) {
    out.result = MapFileResult::badHeader;
    return out;
  }
  out.content.mapChecksum = le_get32(h + 4);
  out.content.stationaryBeacons4TrackingCount = h[8];
  out.headerDevices = h[9];
  out.headerSubmaps = h[10];
  // Submaps must be taken first, as the device records start where they end.
  if (!takeSubmaps(in, out) || !takeDevices(in, out)) {
    out.result = MapFileResult::truncated;
    // Records read before the cut are dropped so that no caller takes half a map for a whole one;
    // the header fields stay filled in.
    out.content.submaps.clear();
    out.content.devices.clear();
    return out;
  }
  takeTail(in, out);
  out.result = MapFileResult::ok;
  return out;
}
