// The beacon link's frames, apart from the serial line: a byte-fed parser that accepts
// only the headers and sizes the robot knows and checks the CRC, the decoders of each
// stream payload (every one checks its length before it reads), the radio-settings
// answers and pure builders of every frame the robot sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nimbet/nimbet.h"

namespace qxrobot {

constexpr uint8_t NIMBET_TYPE_STREAM = 0x47;
constexpr uint8_t NIMBET_TYPE_WRITE = 0x4A;
constexpr uint8_t NIMBET_TYPE_READ = 0x49;
// A frame is at most 255 bytes: start, type, code, size and CRC leave 248 for the payload.
constexpr size_t NIMBET_FRAME_MAX = 255;
constexpr size_t NIMBET_PAYLOAD_MAX = NIMBET_FRAME_MAX - 7;

// Whether a header of this type may carry this code, and then this payload size.
bool nimbetCodeAccepted(uint8_t type, uint16_t code);
bool nimbetSizeAccepted(uint8_t type, uint16_t code, uint8_t size);

class NimbetParser {
 public:
  enum class Result { pending, good, crcError };
  // One received byte; good or crcError when it completed a frame (the parser is then
  // ready for the next one, the completed frame stays readable until the next byte).
  Result push(uint8_t b);
  uint8_t type() const { return buf_[1]; }
  uint16_t code() const { return static_cast<uint16_t>(buf_[2] | (buf_[3] << 8)); }
  uint8_t payloadSize() const { return buf_[4]; }
  const uint8_t* payload() const { return buf_ + 5; }
  // Bytes of the frame being received, or of the frame just completed.
  size_t count() const { return count_; }
  // No frame is part-way through.
  bool idle() const { return filled_ == 0; }

 private:
  void reset();
  bool acceptHeaderByte(uint8_t b);
  uint8_t buf_[NIMBET_FRAME_MAX + 1] = {};
  size_t count_ = 0;
  size_t filled_ = 0;
  bool body_ = false;
};

// A position frame (codes 1, 17 and 129) with its coordinates already in millimetres.
struct NimbetPositionFrame {
  int64_t timestamp = 0;
  bool realTime = false;
  int32_t x = 0, y = 0, z = 0;
  uint8_t flags = 0;
  uint8_t address = 0;
  uint16_t orientation = 0;
  bool highResolution = false;
};

// Each decoder fills its record only when the payload is long enough (and, for the
// stationary beacons, of the size its count gives); false leaves the record as it was.
bool nimbetDecodePosition(uint16_t code, const uint8_t* p, size_t size, NimbetPositionFrame& out);
// Updates or adds the listed beacons (at most 29 entries are kept).
bool nimbetDecodeStationary(uint16_t code, const uint8_t* p, size_t size, StationaryBeaconsPositions& out);
bool nimbetDecodeRawImu(uint16_t code, const uint8_t* p, size_t size, RawIMUValue& out);
bool nimbetDecodeDistances(uint16_t code, const uint8_t* p, size_t size, RawDistances& out);
// Also sets angleYaw from the quaternion.
bool nimbetDecodeFusionImu(uint16_t code, const uint8_t* p, size_t size, FusionIMUValue& out);

// Yaw of a quaternion given x 10000, in degrees; +90 when it is undefined.
float nimbetYawDegrees(int16_t qw, int16_t qx, int16_t qy, int16_t qz);
// Yaw in decidegrees for the motors board: truncated, negative values wrapped by 3600.
uint16_t nimbetYawDecidegrees(float yawDegrees);

// The beacon's channel number from its chip's raw channel in a band; unlisted values stay.
uint8_t nimbetChannelFromRaw(uint8_t band, uint8_t raw);

constexpr uint16_t NIMBET_REQ_RADIO_CHIP = 0x0102;
constexpr uint16_t NIMBET_REQ_CONTROL = 0x1201;
constexpr size_t NIMBET_RADIO_CHIP_ANSWER = 53;
constexpr size_t NIMBET_CONTROL_ANSWER = 13;

enum class NimbetAnswerResult { ok, wrongSize, wrongCrc };
struct NimbetRadioChip {
  bool cc1200 = false;
  uint8_t rawChannel = 0;
  uint8_t address = 0;
};
NimbetAnswerResult nimbetParseRadioChipAnswer(const uint8_t* a, size_t n, NimbetRadioChip& out);
NimbetAnswerResult nimbetParseControlAnswer(const uint8_t* a, size_t n, uint8_t& band);

using NimbetBytes = std::vector<uint8_t>;
// Write confirmation: 00 4A code CRC.
NimbetBytes nimbetBuildConfirmation(uint16_t code);
// File-line write confirmation: 00 4A 04 02 checksum CRC.
NimbetBytes nimbetBuildFileLineConfirmation(uint16_t checksum);
// Read reply (and, with code 0x0200, the user-data frame): 00 49 code n data CRC.
NimbetBytes nimbetBuildReadReply(uint16_t code, const uint8_t* data, uint8_t n);
NimbetBytes nimbetBuildUserData(const uint8_t* data, uint8_t n);
// Register read of the host protocol addressed to 255: FF 03 code 00 00 CRC.
NimbetBytes nimbetBuildRegisterRead(uint16_t requestCode);

}  // namespace qxrobot
