// The Android accessory packets as bytes: building the robot's state and versions
// packets and checking the phone's replies. Pure functions; the link moves the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxrobot {

constexpr uint8_t ANDROID_START0 = 0xFF;
constexpr uint8_t ANDROID_START1 = 0x47;
constexpr uint16_t ANDROID_ID_STATE = 49;
constexpr uint16_t ANDROID_ID_VERSIONS = 50;
constexpr uint16_t ANDROID_ID_REPLY = 65;
constexpr size_t ANDROID_HEADER = 5;       // start bytes, id, data size
constexpr size_t ANDROID_DATA_SIZE = 64;   // of the robot's packets
constexpr size_t ANDROID_REPLY_SIZE = 39;  // what the robot reads: 32 data bytes
constexpr size_t ANDROID_PACKET_MAX = ANDROID_HEADER + 255 + 2;
constexpr int ANDROID_LIDARS = 12;

struct RobotStatus4Android {
  uint16_t vbat_mv = 0;
  uint16_t ibat_ma = 0;
  int32_t xpos_mm = 0, ypos_mm = 0, zpos_mm = 0;
  uint16_t yaw_angle_decideg = 0;
  int16_t left_odo_speed_mms = 0, right_odo_speed_mms = 0;
  uint16_t lidars[ANDROID_LIDARS] = {};
};
constexpr size_t ANDROID_STATUS_SIZE = 46;

// What the versions packet carries; empty texts and absent readers leave zeros.
struct AndroidVersionsInput {
  const char* piCpuId = "";
  const char* odoCpuId = nullptr;  // null until the board has told its id
  bool haveMainRadio = false;
  uint8_t mainRadio[3] = {};  // address, channel, band
  bool haveOtherRadio = false;
  uint8_t otherRadio[3] = {};
};

// The phone's acceptance bits and buttons from a reply with id 65.
struct AndroidReplyData {
  bool piCpuIdAccepted = false;
  bool odoCpuIdAccepted = false;
  bool nimbetsStatusAccepted = false;  // bits 2 and 3 both set
  uint16_t buttons = 0;
};

enum class AndroidReplyResult : uint8_t {
  good,       // starts FF 47 with a zero CRC; data taken only for id 65
  badSize,    // not exactly 39 bytes
  crcFailed,  // the CRC over the 39 bytes is not 0
  notPacket,  // good CRC but another start
};

struct AndroidReply {
  AndroidReplyResult result = AndroidReplyResult::badSize;
  uint16_t id = 0;
  bool hasData = false;  // id 65: data below filled
  AndroidReplyData data;
};

// Packet of id with n data bytes into out (room for n + 7); returns its size, 0 when
// out is too small.
size_t androidBuildPacket(uint16_t id, const uint8_t* data, uint8_t n, uint8_t* out, size_t outSize);
// The 64 state data bytes: the 46-byte status then zeros.
void androidStateData(const RobotStatus4Android& s, uint8_t out[ANDROID_DATA_SIZE]);
// The 64 versions data bytes.
void androidVersionsData(const AndroidVersionsInput& in, uint8_t out[ANDROID_DATA_SIZE]);
// Checks len bytes as read from the phone.
AndroidReply androidDecodeReply(const uint8_t* buf, size_t len);
// The console text of a libusb error code (starts "Error").
const char* androidErrorText(int code);

}  // namespace qxrobot
