/*
 * Translates between the beacon's byte stream and the program's records. NimbetParser takes bytes
 * one at a time, checks type, code and size against kHeaders as they arrive, and reports a frame
 * once its CRC has been tested. The decoders then read a payload by its code, and the builders
 * make outgoing frames. Fields are little-endian, and a frame ends with a CRC sent low byte first,
 * so the CRC over the whole frame is 0.
 */
#include "nimbet/nimbet_codec.h"

#include <cmath>

#include "main/robot_utils.h"

namespace qxrobot {

namespace {

// Serves as a uint8_t maxSize in the table, so the payload limit has to fit in one byte.
constexpr size_t ANY = NIMBET_PAYLOAD_MAX;

struct HeaderRule {
  uint8_t type;
  uint16_t code;
  uint8_t minSize;  // header check: size accepted within [minSize, maxSize]
  uint8_t maxSize;
};

// Position frames carrying a velocity (code 1 of 23 bytes, 17 of 29) are not frames here.
const HeaderRule kHeaders[] = {
    {NIMBET_TYPE_STREAM, 1, 16, 16},    {NIMBET_TYPE_STREAM, 2, 0, ANY},    {NIMBET_TYPE_STREAM, 3, 32, 32},
    {NIMBET_TYPE_STREAM, 4, 32, 32},    {NIMBET_TYPE_STREAM, 5, 42, 42},    {NIMBET_TYPE_STREAM, 17, 22, 22},
    {NIMBET_TYPE_STREAM, 18, 0, ANY},   {NIMBET_TYPE_STREAM, 129, 0, ANY},  {NIMBET_TYPE_STREAM, 131, 0, ANY},
    {NIMBET_TYPE_STREAM, 132, 0, ANY},  {NIMBET_TYPE_STREAM, 133, 0, ANY},  {NIMBET_TYPE_WRITE, 513, 0, ANY},
    {NIMBET_TYPE_WRITE, 515, 0, 32},    {NIMBET_TYPE_WRITE, 516, 0, ANY},   {NIMBET_TYPE_WRITE, 4240, 16, 16},
    {NIMBET_TYPE_WRITE, 4242, 16, 16},  {NIMBET_TYPE_READ, 515, 0, 32},     {NIMBET_TYPE_READ, 516, 0, ANY},
};

// Null means the pair of type and code is unknown; the same code can be known under one type and
// not under another.
const HeaderRule* findRule(uint8_t type, uint16_t code) {
  for (const HeaderRule& r : kHeaders)
    if (r.type == type && r.code == code) return &r;
  return nullptr;
}

int64_t get_int64(const uint8_t* p) {
  // The halves are joined unsigned, low word first, so the low word's top bit cannot spill
  // upwards: low 0xFFFFFFFF with high 1 gives 0x1FFFFFFFF.
  uint64_t v = static_cast<uint64_t>(get_uint32(p)) | (static_cast<uint64_t>(get_uint32(p + 4)) << 32);
  return static_cast<int64_t>(v);
}

// The time stamp of a frame: 32-bit at ofs32 in the short form, 64-bit at ofs64 in the
// global-time form (codes with bit 7 set).
void takeStamp(uint16_t code, const uint8_t* p, size_t ofs32, size_t ofs64, int64_t& stamp, bool& realTime) {
  realTime = (code & 0x80) != 0;
  // Code 129 is 0x81 and takes 8 bytes, code 17 is 0x11 and takes 4. The short stamp is widened
  // unsigned, so it never turns negative.
  stamp = realTime ? get_int64(p + ofs64) : static_cast<int64_t>(get_uint32(p + ofs32));
}

NimbetBytes withCrc(NimbetBytes b) {
  uint16_t crc = robot_crc16(b.data(), static_cast<uint16_t>(b.size()));
  b.push_back(static_cast<uint8_t>(crc & 0xFF));
  b.push_back(static_cast<uint8_t>(crc >> 8));
  return b;
}

// The code goes low byte first: 516 is 0x0204 and is sent as 04 02.
NimbetBytes headed(uint8_t first, uint8_t type, uint16_t code) {
  return {first, type, static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8)};
}

// Bytes beyond want are allowed and stay out of the CRC; fewer are refused before the CRC would
// read past the end.
NimbetAnswerResult checkAnswer(const uint8_t* a, size_t n, size_t want) {
  if (n < want) return NimbetAnswerResult::wrongSize;
  if (robot_crc16(a, static_cast<uint16_t>(want)) != 0) return NimbetAnswerResult::wrongCrc;
  return NimbetAnswerResult::ok;
}

}  // namespace

bool nimbetCodeAccepted(uint8_t type, uint16_t code) { return findRule(type, code) != nullptr; }

bool nimbetSizeAccepted(uint8_t type, uint16_t code, uint8_t size) {
  const HeaderRule* r = findRule(type, code);
  return r && size >= r->minSize && size <= r->maxSize;
}

void NimbetParser::reset() {
  filled_ = 0;
  body_ = false;
}

// filled_ is the index of the byte being judged, which push has already stored. The code can be
// tested only at index 3, when both its bytes are in buf_; index 4 is the payload size.
bool NimbetParser::acceptHeaderByte(uint8_t b) {
  switch (filled_) {
    case 0:
      return b == 0xFF;
    case 1:
      return b == NIMBET_TYPE_STREAM || b == NIMBET_TYPE_WRITE || b == NIMBET_TYPE_READ;
    case 2:
      return true;
    case 3:
      return nimbetCodeAccepted(type(), code());
    default:
      return nimbetSizeAccepted(type(), code(), b);
  }
}

NimbetParser::Result NimbetParser::push(uint8_t b) {
  buf_[filled_] = b;
  if (!body_) {
    if (!acceptHeaderByte(b)) {
      reset();
      count_ = 0;
      return Result::pending;
    }
    // The fifth byte completes the header; from then on bytes are collected without a test until
    // the length is reached.
    body_ = ++filled_ == 5;
    count_ = filled_;
    return Result::pending;
  }
  count_ = ++filled_;
  // Five header bytes and two CRC bytes surround the payload, so a 16-byte payload ends the frame
  // at byte 23.
  if (filled_ < static_cast<size_t>(payloadSize()) + 7) return Result::pending;
  // reset leaves buf_ and count_ alone, so the CRC below still sees the finished frame. The next
  // push starts overwriting it.
  reset();
  return robot_crc16(buf_, static_cast<uint16_t>(count_)) == 0 ? Result::good : Result::crcError;
}

// Code 1 carries 16-bit coordinates in steps of ten, so a raw -123 becomes -1230; codes 17 and 129
// carry 32-bit values taken as they are. out is not touched when the code or size is refused.
bool nimbetDecodePosition(uint16_t code, const uint8_t* p, size_t size, NimbetPositionFrame& out) {
  if (code == 1) {
    if (size < 16) return false;
    takeStamp(code, p, 0, 0, out.timestamp, out.realTime);
    out.x = get_int16(p + 4) * 10;
    out.y = get_int16(p + 6) * 10;
    out.z = get_int16(p + 8) * 10;
    out.flags = p[10];
    out.address = p[11];
    out.orientation = get_uint16(p + 12);
    out.highResolution = false;
    return true;
  }
  if (code != 17 && code != 129) return false;
  // The 8-byte stamp of code 129 moves all later fields by 4: the flags sit at 16 in code 17 and
  // at 20 in code 129.
  const size_t shift = code == 129 ? 4 : 0;
  if (size < (code == 129 ? 24u : 22u)) return false;
  takeStamp(code, p, 0, 0, out.timestamp, out.realTime);
  out.x = get_int32(p + 4 + shift);
  out.y = get_int32(p + 8 + shift);
  out.z = get_int32(p + 12 + shift);
  out.flags = p[16 + shift];
  out.address = p[17 + shift];
  out.orientation = get_uint16(p + 18 + shift);
  out.highResolution = true;
  return true;
}

bool nimbetDecodeStationary(uint16_t code, const uint8_t* p, size_t size, StationaryBeaconsPositions& out) {
  const bool mm = code == 18;
  const size_t rec = mm ? 14 : 8;
  // The size must match the count in p[0] exactly: three records need 25 bytes in the short form
  // and 43 in the long one. size < 1 is tested before p[0] is read.
  if ((code != 2 && !mm) || size < 1 || size != rec * p[0] + 1) return false;
  for (size_t i = 0; i < p[0]; i++) {
    const uint8_t* r = p + 1 + rec * i;
    StationaryBeaconPosition b;
    b.address = r[0];
    b.x = mm ? get_int32(r + 1) : get_int16(r + 1) * 10;
    b.y = mm ? get_int32(r + 5) : get_int16(r + 3) * 10;
    b.z = mm ? get_int32(r + 9) : get_int16(r + 5) * 10;
    b.highResolution = mm;
    // Frames are merged into the list by address: a known beacon is overwritten in place, a new
    // one is appended.
    size_t k = 0;
    while (k < out.numBeacons && out.beacons[k].address != b.address) k++;
    if (k == out.numBeacons) {
      // At 29 entries a new address is skipped, but the loop goes on, so known beacons later in
      // the frame are still updated.
      if (out.numBeacons >= 29) continue;
      out.numBeacons++;
    }
    out.beacons[k] = b;
  }
  out.updated = true;
  return true;
}

bool nimbetDecodeRawImu(uint16_t code, const uint8_t* p, size_t size, RawIMUValue& out) {
  // The minimum is the stamp's offset 24 plus its 4 or 8 bytes.
  if ((code != 3 && code != 131) || size < (code == 3 ? 28u : 32u)) return false;
  out.acc_x = get_int16(p);
  out.acc_y = get_int16(p + 2);
  out.acc_z = get_int16(p + 4);
  int16_t* words[] = {&out.gyro_x, &out.gyro_y, &out.gyro_z, &out.compass_x, &out.compass_y, &out.compass_z};
  // The six words lie in a row from offset 6: gyro_z, at i = 2, is read from 10 and compass_z from
  // 16.
  for (size_t i = 0; i < 6; i++) *words[i] = get_int16(p + 6 + 2 * i);
  takeStamp(code, p, 24, 24, out.timestamp, out.realTime);
  out.updated = true;
  return true;
}

bool nimbetDecodeDistances(uint16_t code, const uint8_t* p, size_t size, RawDistances& out) {
  if ((code != 4 && code != 132) || size < (code == 4 ? 31u : 35u)) return false;
  out.address_nimbet = p[0];
  // Records are 6 bytes apart but only 5 are used, an address and a 32-bit distance; the last
  // distance starts at 20.
  for (size_t i = 0; i < 4; i++) {
    out.distances[i].address_beacon = p[1 + 6 * i];
    out.distances[i].distance = get_uint32(p + 2 + 6 * i);
  }
  takeStamp(code, p, 25, 25, out.timestamp, out.realTime);
  // The shift follows the stamp, at 25 + 4 = 29 or 25 + 8 = 33. takeStamp must run first because
  // it sets out.realTime.
  out.timeShift = get_uint16(p + (out.realTime ? 33 : 29));
  out.updated = true;
  return true;
}

bool nimbetDecodeFusionImu(uint16_t code, const uint8_t* p, size_t size, FusionIMUValue& out) {
  if ((code != 5 && code != 133) || size < (code == 5 ? 38u : 42u)) return false;
  out.x = get_int32(p);
  out.y = get_int32(p + 4);
  out.z = get_int32(p + 8);
  int16_t* words[] = {&out.qw, &out.qx, &out.qy, &out.qz, &out.vx, &out.vy, &out.vz, &out.ax, &out.ay, &out.az};
  // The ten words run from offset 12 for qw to offset 30 for az.
  for (size_t i = 0; i < 10; i++) *words[i] = get_int16(p + 12 + 2 * i);
  out.ultrasoundImuYawMismatch = p[33];
  takeStamp(code, p, 34, 34, out.timestamp, out.realTime);
  // Needs the quaternion words read above, so it has to stay behind the loop.
  out.angleYaw = nimbetYawDegrees(out.qw, out.qx, out.qy, out.qz);
  out.updated = true;
  return true;
}

// Quaternion parts are scaled so that 10000 means 1. With qw and qz at 7071 and the others 0, a is
// about 1 and b about 0, which gives 90 degrees.
float nimbetYawDegrees(int16_t qw, int16_t qx, int16_t qy, int16_t qz) {
  const float w = qw / 10000.0f, x = qx / 10000.0f, y = qy / 10000.0f, z = qz / 10000.0f;
  const float a = 2.0f * (w * z + x * y);
  const float b = 1.0f - 2.0f * (y * y + z * z);
  // atan2 would answer 0 for two zeros; this case is reported as 90 instead.
  if (a == 0.0f && b == 0.0f) return 90.0f;
  return std::atan2(a, b) * 180.0f / 3.1415927f;
}

// Turns -180 to 180 degrees into 0 to 3599 tenths: -90 gives -900, then 2700. The cast cuts
// towards zero, so -0.05 ends as 0.
uint16_t nimbetYawDecidegrees(float yawDegrees) {
  int32_t d = static_cast<int32_t>(yawDegrees * 10.0f);
  if (d < 0) d += 3600;
  return static_cast<uint16_t>(d);
}

// Bands 1 and 4 use the raw value's position in a list, so 61 in band 1 is channel 2; a value not
// listed comes back unchanged. Band 2 divides, 42 giving 2, and band 5 takes the high four bits,
// 0x30 giving 3.
uint8_t nimbetChannelFromRaw(uint8_t band, uint8_t raw) {
  static const uint8_t band1[] = {20, 41, 61, 96};
  static const uint8_t band4[] = {0, 4, 8, 12, 16, 20, 24, 36, 40, 44, 48};
  auto indexIn = [raw](const uint8_t* list, size_t n) {
    for (size_t i = 0; i < n; i++)
      if (list[i] == raw) return static_cast<uint8_t>(i);
    return raw;
  };
  switch (band) {
    case 1:
      return indexIn(band1, sizeof band1);
    case 2:
      return static_cast<uint8_t>(raw / 21);
    case 4:
      return indexIn(band4, sizeof band4);
    case 5:
      return static_cast<uint8_t>(raw >> 4);
    default:
      return raw;
  }
}

NimbetAnswerResult nimbetParseRadioChipAnswer(const uint8_t* a, size_t n, NimbetRadioChip& out) {
  NimbetAnswerResult r = checkAnswer(a, n, NIMBET_RADIO_CHIP_ANSWER);
  if (r != NimbetAnswerResult::ok) return r;
  // Both bytes must match; the result decides which offsets hold the channel and the address.
  out.cc1200 = a[3] == 0x49 && a[4] == 0xA6;
  out.rawChannel = out.cc1200 ? a[50] : a[13];
  out.address = out.cc1200 ? a[5] : a[12];
  return r;
}

NimbetAnswerResult nimbetParseControlAnswer(const uint8_t* a, size_t n, uint8_t& band) {
  NimbetAnswerResult r = checkAnswer(a, n, NIMBET_CONTROL_ANSWER);
  // The band is the upper five bits of byte 6: 0x22 gives 4. After a failed check band keeps its
  // old value.
  if (r == NimbetAnswerResult::ok) band = static_cast<uint8_t>(a[6] >> 3);
  return r;
}

NimbetBytes nimbetBuildConfirmation(uint16_t code) { return withCrc(headed(0x00, NIMBET_TYPE_WRITE, code)); }

NimbetBytes nimbetBuildFileLineConfirmation(uint16_t checksum) {
  NimbetBytes b = headed(0x00, NIMBET_TYPE_WRITE, 516);
  // The checksum goes in before withCrc, so the CRC covers it.
  b.push_back(static_cast<uint8_t>(checksum & 0xFF));
  b.push_back(static_cast<uint8_t>(checksum >> 8));
  return withCrc(b);
}

// The reply is n + 7 bytes long, and an n of 0 still sends the length byte.
NimbetBytes nimbetBuildReadReply(uint16_t code, const uint8_t* data, uint8_t n) {
  NimbetBytes b = headed(0x00, NIMBET_TYPE_READ, code);
  b.push_back(n);
  b.insert(b.end(), data, data + n);
  return withCrc(b);
}

// User data travels as a read reply with code 0x0200, sent as 00 02.
NimbetBytes nimbetBuildUserData(const uint8_t* data, uint8_t n) { return nimbetBuildReadReply(0x0200, data, n); }

// Unlike the replies, a request starts with 0xFF; with two zero bytes and the CRC it is 8 bytes
// long.
NimbetBytes nimbetBuildRegisterRead(uint16_t requestCode) {
  NimbetBytes b = headed(0xFF, 0x03, requestCode);
  b.push_back(0x00);
  b.push_back(0x00);
  return withCrc(b);
}

}  // namespace qxrobot
