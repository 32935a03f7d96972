// Byte layouts of the stream frames: the frame around a payload and one builder per
// data code. Pure functions of their inputs, so the layouts are tested on their own;
// which device and which values go in is decided by stream_frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocols/stream_imu_record.h"

constexpr uint8_t STREAM_FRAME_START = 0xFF;
constexpr uint8_t STREAM_PACKET_DATA = 0x47;
constexpr uint8_t STREAM_PACKET_USER_PAYLOAD = 0x4A;
constexpr uint8_t STREAM_HEADER_SIZE = 5;      // start, packet type, code, size
constexpr uint8_t STREAM_FRAME_OVERHEAD = 7;   // header and CRC
constexpr uint16_t STREAM_TX_BUFFER_SIZE = 1024;

enum : uint16_t {
  SDC_POSITION_CM = 0x0001,
  SDC_BEACONS_CM = 0x0002,
  SDC_IMU_RAW = 0x0003,
  SDC_RAW_DISTANCES = 0x0004,
  SDC_IMU_FUSED = 0x0005,
  SDC_TELEMETRY = 0x0006,
  SDC_QUALITY = 0x0007,
  SDC_POSITION_MM = 0x0011,
  SDC_BEACONS_MM = 0x0012,
  SDC_POSITION_GLOBAL = 0x0081,
  SDC_IMU_RAW_GLOBAL = 0x0083,
  SDC_RAW_DISTANCES_GLOBAL = 0x0084,
  SDC_IMU_FUSED_GLOBAL = 0x0085,
  SDC_USER_PAYLOAD = 0x0280,
};
// Codes with this bit carry a 64-bit global time stamp.
constexpr uint16_t SDC_GLOBAL_TIME_BIT = 0x0080;

constexpr uint8_t STREAM_BEACONS_MAX_CM = 10;
constexpr uint8_t STREAM_BEACONS_MAX_MM = 6;
// The UDP beacons datagram has room for more: 1 + 8 x 14 bytes.
constexpr uint8_t STREAM_UDP_BEACONS_MAX = 8;
constexpr uint8_t STREAM_UDP_BEACONS_PAYLOAD_MAX = 1 + STREAM_UDP_BEACONS_MAX * 14;
constexpr uint8_t STREAM_RAW_DISTANCE_ITEMS = 4;
constexpr uint8_t STREAM_SMALL_PAYLOAD = 16;  // telemetry and quality
// Where the values and the flags byte stand in StreamIMUData::data.
constexpr uint8_t STREAM_IMU_RAW_VALUES = 18;    // 9 x int16: accelerometer, gyroscope, compass
constexpr uint8_t STREAM_IMU_RAW_FLAGS = 18;
constexpr uint8_t STREAM_IMU_FUSED_VALUES = 32;  // 3 x int32 position, 10 x int16
constexpr uint8_t STREAM_IMU_FUSED_FLAGS = 32;
// Largest payload any builder writes (millimetre beacons: 1 + 6 x 14).
constexpr uint8_t STREAM_PAYLOAD_MAX = 85;
// Age fields stop here.
constexpr uint16_t STREAM_AGE_MAX = 0xFFFF;

// Position flags.
constexpr uint8_t SPF_NOT_READY = 0x01;
constexpr uint8_t SPF_ALWAYS = 0x02;
constexpr uint8_t SPF_ZONE_ALARM = 0x80;

struct StreamPosition {
  uint32_t stamp = 0;        // work time, ms
  uint64_t globalStamp = 0;  // ms since 1970 (64-bit codes)
  int32_t x = 0, y = 0, z = 0;  // mm
  uint8_t flags = SPF_ALWAYS;
  uint8_t address = 0;
  uint16_t angle = 0;  // decidegrees
  uint16_t age = 0;    // ms
  bool hasVelocity = false;
  int16_t vx = 0, vy = 0, vz = 0;  // mm/s
};

struct StreamBeacon {
  uint8_t address = 0;
  int32_t x = 0, y = 0, z = 0;  // mm
};

struct StreamRange {
  uint8_t receiver = 0;
  uint32_t range_mm = 0;
};

struct StreamRawDistances {
  uint8_t address = 0;
  StreamRange items[STREAM_RAW_DISTANCE_ITEMS];
  uint8_t count = 0;
  uint32_t stamp = 0;
  uint64_t globalStamp = 0;
  uint16_t age = 0;
};

struct StreamQuality {
  uint8_t address = 0;
  uint8_t trust = 0;       // low 7 bits go out
  uint8_t zoneIndex = 255;  // 255: in no zone
  bool ready = false;      // position state is not notReady
  uint8_t prevQuality = 0;  // the previous buffered quality byte, 128 or more, else 0
};

// Writes bytes 1 to 4 of a frame (packet type, code, size); byte 0 is the caller's.
void streamPutHeader(uint8_t* frame, uint8_t packetType, uint16_t dataCode, uint8_t payloadSize);
// Appends the CRC over the header and payload; returns the whole frame length.
uint16_t streamPutCrc(uint8_t* frame, uint8_t payloadSize);

// Signed dBm of a raw radio strength byte, by radio chip type (0, 1, other).
int8_t streamRssiToDbm(uint8_t raw, uint8_t chipType);
// Milliseconds from stamp to now, STREAM_AGE_MAX when larger (also for a stamp ahead).
uint16_t streamAgeMs(uint32_t stamp, uint32_t now);
// Millimetres to the centimetres of the cm codes: truncated toward zero, kept to 16 bits.
int16_t streamCm(int32_t mm);

// Each builder writes the payload at out and returns its size.
uint8_t streamPositionPayload(const StreamPosition& p, uint16_t dataCode, uint8_t* out);
uint8_t streamBeaconsPayload(const StreamBeacon* beacons, uint8_t k, bool millimetres, uint8_t* out);
// The UDP beacons payload: at most STREAM_UDP_BEACONS_MAX beacons, in millimetres.
uint8_t streamUdpBeaconsPayload(const StreamBeacon* beacons, uint8_t k, uint8_t* out);
uint8_t streamImuPayload(const StreamIMUData& rec, bool globalTime, uint64_t globalStamp, uint8_t* out);
uint8_t streamRawDistancesPayload(const StreamRawDistances& d, bool globalTime, uint8_t* out);
uint8_t streamTelemetryPayload(uint16_t voltage_mv, int8_t rssi_dbm, uint8_t address, uint8_t* out);
uint8_t streamQualityPayload(const StreamQuality& q, uint8_t* out);
