/*
 * Serialises stream data into little-endian payloads and puts the header and CRC around them. The
 * builders write through PayloadWriter, whose running count becomes the returned size, and that
 * size is what streamPutHeader and streamPutCrc need. The CRC goes in last, since it covers the
 * header and payload bytes. No state is kept between calls, and output buffers are not
 * bounds-checked, so the caller must provide enough room.
 */
#include "protocols/stream_payloads.h"

#include <cstring>

#include "utils/gen_utils.h"

namespace {

// Appends little-endian fields to a payload.
class PayloadWriter {
 public:
  explicit PayloadWriter(uint8_t* out) : p_(out) {}
  void u8(uint8_t v) { p_[n_++] = v; }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void bytes(const uint8_t* b, uint8_t k) {
    std::memcpy(p_ + n_, b, k);
    n_ = static_cast<uint8_t>(n_ + k);
  }
  // Pads up to an absolute payload size, not by a count; does nothing when that size is already
  // reached.
  void zerosTo(uint8_t size) {
    while (n_ < size) u8(0);
  }
  // The 32-bit stamp, or the 64-bit global one for the codes that carry it.
  void stamp(bool global, uint32_t local, uint64_t globalStamp) {
    if (global) {
      u64(globalStamp);
    } else {
      u32(local);
    }
  }
  uint8_t size() const { return n_; }

 private:
  uint8_t* p_;
  // Bytes written so far and also the next write position; being 8 bits wide, it limits a payload
  // to 255 bytes.
  uint8_t n_ = 0;
};

constexpr uint8_t kImuRawSize = 32;
constexpr uint8_t kImuFusedSize = 42;
constexpr uint8_t kRawDistancesSize = 32;
constexpr uint8_t kGlobalExtra = 4;  // a 64-bit stamp in place of a 32-bit one

}  // namespace

void streamPutHeader(uint8_t* frame, uint8_t packetType, uint16_t dataCode, uint8_t payloadSize) {
  frame[1] = packetType;
  frame[2] = static_cast<uint8_t>(dataCode);
  frame[3] = static_cast<uint8_t>(dataCode >> 8);
  frame[4] = payloadSize;
}

// The count starts at frame[0], so the start byte must be in place as well. A 16-byte payload
// gives n = 21, the CRC in bytes 21 and 22 low byte first, and a length of 23.
uint16_t streamPutCrc(uint8_t* frame, uint8_t payloadSize) {
  const uint16_t n = static_cast<uint16_t>(STREAM_HEADER_SIZE + payloadSize);
  const uint16_t crc = calc_crc16(frame, n);
  frame[n] = static_cast<uint8_t>(crc);
  frame[n + 1] = static_cast<uint8_t>(crc >> 8);
  return static_cast<uint16_t>(n + 2);
}

// Type 0 halves the signed byte: raw 20 gives 10 - 74 = -64, and raw 128 gives -138, held at -128.
// Type 1 takes a plain offset: raw 30 gives -72.
int8_t streamRssiToDbm(uint8_t raw, uint8_t chipType) {
  switch (chipType) {
    case 0: {
      // The weakest readings lie below -128 dBm: they stop there instead of wrapping.
      const int dbm = static_cast<int8_t>(raw) / 2 - 74;
      return static_cast<int8_t>(dbm < -128 ? -128 : dbm);
    }
    case 1: return static_cast<int8_t>(static_cast<uint8_t>(raw - 102));
    default: return static_cast<int8_t>(static_cast<uint8_t>(raw - 81));
  }
}

uint16_t streamAgeMs(uint32_t stamp, uint32_t now) {
  // The order test comes first because the unsigned difference would wrap for a stamp ahead of
  // now.
  if (now < stamp || now - stamp > STREAM_AGE_MAX) return STREAM_AGE_MAX;
  return static_cast<uint16_t>(now - stamp);
}

int16_t streamCm(int32_t mm) { return static_cast<int16_t>(mm / 10); }

// Without velocity the payload is 16 bytes in centimetres, 22 in millimetres and 26 with the
// global stamp.
uint8_t streamPositionPayload(const StreamPosition& p, uint16_t dataCode, uint8_t* out) {
  PayloadWriter w(out);
  w.stamp(dataCode & SDC_GLOBAL_TIME_BIT, p.stamp, p.globalStamp);
  if (dataCode == SDC_POSITION_CM) {
    w.i16(streamCm(p.x));
    w.i16(streamCm(p.y));
    w.i16(streamCm(p.z));
  } else {
    w.i32(p.x);
    w.i32(p.y);
    w.i32(p.z);
  }
  w.u8(p.flags);
  w.u8(p.address);
  w.u16(p.angle);
  w.u16(p.age);
  // Velocity adds 7 bytes, a marker of 1 and three values. Without it nothing is written, so the
  // payload size tells the two forms apart.
  if (p.hasVelocity) {
    w.u8(1);
    w.i16(p.vx);
    w.i16(p.vy);
    w.i16(p.vz);
  }
  return w.size();
}

namespace {

uint8_t beaconsUpTo(const StreamBeacon* beacons, uint8_t k, uint8_t most, bool millimetres, uint8_t* out) {
  // Clipped before the count byte is written, so that byte matches the entries that follow.
  // Beacons past the limit are dropped. An entry takes 8 bytes in centimetres or 14 in
  // millimetres, so ten give 81 and six give 85.
  if (k > most) k = most;
  PayloadWriter w(out);
  w.u8(k);
  for (uint8_t i = 0; i < k; i++) {
    const StreamBeacon& b = beacons[i];
    w.u8(b.address);
    if (millimetres) {
      w.i32(b.x);
      w.i32(b.y);
      w.i32(b.z);
    } else {
      w.i16(streamCm(b.x));
      w.i16(streamCm(b.y));
      w.i16(streamCm(b.z));
    }
    w.u8(0);
  }
  return w.size();
}

}  // namespace

uint8_t streamBeaconsPayload(const StreamBeacon* beacons, uint8_t k, bool millimetres, uint8_t* out) {
  return beaconsUpTo(beacons, k, millimetres ? STREAM_BEACONS_MAX_MM : STREAM_BEACONS_MAX_CM, millimetres, out);
}

uint8_t streamUdpBeaconsPayload(const StreamBeacon* beacons, uint8_t k, uint8_t* out) {
  return beaconsUpTo(beacons, k, STREAM_UDP_BEACONS_MAX, true, out);
}

uint8_t streamImuPayload(const StreamIMUData& rec, bool globalTime, uint64_t globalStamp, uint8_t* out) {
  PayloadWriter w(out);
  const bool raw = rec.isRaw != 0;
  w.bytes(rec.data, raw ? STREAM_IMU_RAW_VALUES : STREAM_IMU_FUSED_VALUES);
  w.u8(rec.address);
  // Padding fixes where the stamp starts: raw data ends at 19 with the address and is filled to
  // 24, fused data ends at 33 and is filled to 34.
  w.zerosTo(raw ? 24 : 34);
  w.stamp(globalTime, rec.timestamp, globalStamp);
  w.u8(rec.data[raw ? STREAM_IMU_RAW_FLAGS : STREAM_IMU_FUSED_FLAGS]);
  // Raw payloads end at 32 bytes and fused ones at 42, or 36 and 46 with the 64-bit stamp.
  w.zerosTo(static_cast<uint8_t>((raw ? kImuRawSize : kImuFusedSize) + (globalTime ? kGlobalExtra : 0)));
  return w.size();
}

uint8_t streamRawDistancesPayload(const StreamRawDistances& d, bool globalTime, uint8_t* out) {
  PayloadWriter w(out);
  w.u8(d.address);
  for (uint8_t i = 0; i < STREAM_RAW_DISTANCE_ITEMS; i++) {
    // Unused slots go out as zeros, so the stamp stays at offset 25 (1 + 4 x 6) whatever the
    // count.
    const bool filled = i < d.count;
    w.u8(filled ? d.items[i].receiver : 0);
    w.u32(filled ? d.items[i].range_mm : 0);
    w.u8(0);
  }
  w.stamp(globalTime, d.stamp, d.globalStamp);
  w.u16(d.age);
  w.zerosTo(static_cast<uint8_t>(kRawDistancesSize + (globalTime ? kGlobalExtra : 0)));
  return w.size();
}

uint8_t streamTelemetryPayload(uint16_t voltage_mv, int8_t rssi_dbm, uint8_t address, uint8_t* out) {
  PayloadWriter w(out);
  w.u16(voltage_mv);
  w.u8(static_cast<uint8_t>(rssi_dbm));
  w.u8(address);
  w.zerosTo(STREAM_SMALL_PAYLOAD);
  return w.size();
}

uint8_t streamQualityPayload(const StreamQuality& q, uint8_t* out) {
  PayloadWriter w(out);
  w.u8(q.address);
  w.u8(q.trust & 0x7F);
  // Zones are sent from 1 up, leaving 0 for no zone: index 0 goes out as 1 and 255 as 0.
  w.u8(q.zoneIndex == 255 ? 0 : static_cast<uint8_t>(q.zoneIndex + 1));
  w.u8(q.ready ? 1 : 0);
  w.u8(q.prevQuality >= 128 ? q.prevQuality : 0);
  w.zerosTo(STREAM_SMALL_PAYLOAD);
  return w.size();
}
