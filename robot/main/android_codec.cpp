#include "main/android_codec.h"

#include <cstring>

#include "main/robot_utils.h"

namespace qxrobot {

namespace {

void put16(uint8_t* p, size_t& at, uint16_t v) {
  copy_2bytes_to_ptr(v, p + at);
  at += 2;
}

void put32(uint8_t* p, size_t& at, uint32_t v) {
  put16(p, at, static_cast<uint16_t>(v & 0xFFFF));
  put16(p, at, static_cast<uint16_t>(v >> 16));
}

// At most max characters of text, stopping at its end.
void putText(uint8_t* p, const char* text, size_t max) {
  if (!text) return;
  for (size_t i = 0; i < max && text[i]; i++) p[i] = static_cast<uint8_t>(text[i]);
}

struct ErrorText {
  int code;
  const char* text;
};

const ErrorText ERROR_TEXTS[] = {
    {-1, "Error: LIBUSB_ERROR_IO\nInput/output error.\n"},
    {-2, "Error: LIBUSB_ERROR_INVALID_PARAM\nInvalid parameter.\n"},
    {-3, "Error: LIBUSB_ERROR_ACCESS\nAccess denied (insufficient permissions).\n"},
    {-4, "Error: LIBUSB_ERROR_NO_DEVICE\nNo such device (it may have been disconnected).\n"},
    {-5, "Error: LIBUSB_ERROR_NOT_FOUND\nEntity not found.\n"},
    {-6, "Error: LIBUSB_ERROR_BUSY\nResource busy.\n"},
    {-7, "Error: LIBUSB_ERROR_TIMEOUT\nOperation timed out.\n"},
    {-8, "Error: LIBUSB_ERROR_OVERFLOW\nOverflow.\n"},
    {-9, "Error: LIBUSB_ERROR_PIPE\nPipe error.\n"},
    {-10, "Error:LIBUSB_ERROR_INTERRUPTED\nSystem call interrupted (perhaps due to signal).\n"},
    {-11, "Error: LIBUSB_ERROR_NO_MEM\nInsufficient memory.\n"},
    {-12, "Error: LIBUSB_ERROR_NOT_SUPPORTED\nOperation not supported or unimplemented on this platform.\n"},
    {-99, "Error: LIBUSB_ERROR_OTHER\nOther error.\n"},
};

}  // namespace

size_t androidBuildPacket(uint16_t id, const uint8_t* data, uint8_t n, uint8_t* out, size_t outSize) {
  const size_t total = ANDROID_HEADER + n + 2;
  if (outSize < total) return 0;
  out[0] = ANDROID_START0;
  out[1] = ANDROID_START1;
  size_t at = 2;
  put16(out, at, id);
  out[4] = n;
  if (n) std::memcpy(out + ANDROID_HEADER, data, n);
  at = ANDROID_HEADER + n;
  put16(out, at, robot_crc16(out, static_cast<uint16_t>(at)));
  return total;
}

void androidStateData(const RobotStatus4Android& s, uint8_t out[ANDROID_DATA_SIZE]) {
  std::memset(out, 0, ANDROID_DATA_SIZE);
  size_t at = 0;
  put16(out, at, s.vbat_mv);
  put16(out, at, s.ibat_ma);
  put32(out, at, static_cast<uint32_t>(s.xpos_mm));
  put32(out, at, static_cast<uint32_t>(s.ypos_mm));
  put32(out, at, static_cast<uint32_t>(s.zpos_mm));
  put16(out, at, s.yaw_angle_decideg);
  put16(out, at, static_cast<uint16_t>(s.left_odo_speed_mms));
  put16(out, at, static_cast<uint16_t>(s.right_odo_speed_mms));
  for (uint16_t v : s.lidars) put16(out, at, v);
}

void androidVersionsData(const AndroidVersionsInput& in, uint8_t out[ANDROID_DATA_SIZE]) {
  std::memset(out, 0, ANDROID_DATA_SIZE);
  putText(out, in.piCpuId, 6);
  putText(out + 6, in.odoCpuId, 6);
  if (in.haveMainRadio) std::memcpy(out + 12, in.mainRadio, 3);
  if (in.haveOtherRadio) std::memcpy(out + 15, in.otherRadio, 3);
}

AndroidReply androidDecodeReply(const uint8_t* buf, size_t len) {
  AndroidReply r;
  if (!buf || len != ANDROID_REPLY_SIZE) return r;
  if (robot_crc16(buf, static_cast<uint16_t>(len)) != 0) {
    r.result = AndroidReplyResult::crcFailed;
    return r;
  }
  if (buf[0] != ANDROID_START0 || buf[1] != ANDROID_START1) {
    r.result = AndroidReplyResult::notPacket;
    return r;
  }
  r.result = AndroidReplyResult::good;
  r.id = get_uint16(buf + 2);
  if (r.id != ANDROID_ID_REPLY) return r;
  const uint8_t* d = buf + ANDROID_HEADER;
  r.hasData = true;
  r.data.piCpuIdAccepted = (d[0] & 0x01) != 0;
  r.data.odoCpuIdAccepted = (d[0] & 0x02) != 0;
  r.data.nimbetsStatusAccepted = (d[0] & 0x0C) == 0x0C;
  r.data.buttons = get_uint16(d + 1);
  return r;
}

const char* androidErrorText(int code) {
  for (const ErrorText& e : ERROR_TEXTS)
    if (e.code == code) return e.text;
  return "Error: unkown error\n";
}

}  // namespace qxrobot
