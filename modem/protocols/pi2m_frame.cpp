/*
 * Packs motherboard requests into frames and checks the answers, keeping no state of its own.
 */
#include "protocols/pi2m_frame.h"

#include <cstring>

#include "utils/gen_utils.h"

uint16_t pi2m_build_request(uint8_t cmd, const uint8_t* payload, uint16_t n, uint8_t* out, uint16_t outCap) {
  if (n > PI2M_MAX_PAYLOAD || static_cast<uint32_t>(n) + PI2M_FRAME_OVERHEAD > outCap) return 0;
  out[0] = PI2M_FRAME_START;
  out[1] = cmd;
  out[2] = static_cast<uint8_t>(n);
  if (n) std::memcpy(out + 3, payload, n);
  // Up to 258 bytes are covered: the 16-bit count form of the CRC.
  uint16_t crc = calc_crc16(out, static_cast<uint16_t>(n + 3));
  out[3 + n] = static_cast<uint8_t>(crc & 0xFF);
  out[4 + n] = static_cast<uint8_t>(crc >> 8);
  return static_cast<uint16_t>(n + PI2M_FRAME_OVERHEAD);
}

uint16_t pi2m_check_answer(const uint8_t* answer, uint16_t m) {
  if (answer[0] != PI2M_FRAME_START) return PI2M_BAD_START;
  // An error answer is five bytes long whatever m was asked for, so its CRC covers just those.
  if (answer[1] & PI2M_ERROR_FLAG) {
    if (calc_crc16(answer, PI2M_FRAME_OVERHEAD) != 0) return PI2M_BAD_CRC;
    return answer[2] ? answer[2] : PI2M_ERROR_CODE_ZERO;
  }
  // The sum includes the frame's own CRC bytes, and an intact frame then leaves 0.
  if (calc_crc16(answer, static_cast<uint16_t>(m + PI2M_FRAME_OVERHEAD)) != 0) return PI2M_BAD_CRC;
  return PI2M_OK;
}
