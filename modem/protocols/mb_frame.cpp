#include "protocols/mb_frame.h"

#include "utils/gen_utils.h"

bool mb_frame_crc_ok(const uint8_t* frame, uint16_t size) { return size >= MB_CRC_SIZE && calc_crc16(frame, size) == 0; }

MbFrameLength mb_frame_check_length(const uint8_t* frame, uint8_t size) {
  if (size < MB_MIN_REQUEST) {
    // A function-73 frame may be shorter than a read: its layout is 7 + data size.
    if (size <= MB_OFS_USER_SIZE || frame[MB_OFS_FUNCTION] != MBF_USER_DEVICE) return MbFrameLength::tooShort;
  }
  switch (frame[MB_OFS_FUNCTION]) {
    case MBF_USER_DEVICE: {
      const unsigned want = MB_OFS_USER_DATA + MB_CRC_SIZE + frame[MB_OFS_USER_SIZE];
      if (size < want) return MbFrameLength::tooShort;
      return size == want ? MbFrameLength::ok : MbFrameLength::badLength;
    }
    case MBF_WRITE:
    case MBF_WRITE_NO_REPLY: {
      const unsigned want = MB_OFS_WRITE_DATA + MB_CRC_SIZE + (size > MB_OFS_WRITE_SIZE ? frame[MB_OFS_WRITE_SIZE] : 0);
      return size == want ? MbFrameLength::ok : MbFrameLength::badLength;
    }
    default:
      return MbFrameLength::ok;
  }
}

uint16_t mb_frame_code(const uint8_t* frame) {
  return static_cast<uint16_t>(frame[MB_OFS_CODE] | frame[MB_OFS_CODE + 1] << 8);
}

uint8_t mb_frame_error(uint8_t* out, uint8_t address, uint8_t function, uint8_t code) {
  out[0] = address;
  out[1] = static_cast<uint8_t>(function | MBF_ERROR_FLAG);
  out[2] = code;
  set_crc16(out, 3);
  return MB_ERROR_ANSWER_SIZE;
}

uint8_t mb_frame_write_ack(uint8_t* out, uint16_t reserved, bool preliminary) {
  if (preliminary) out[MB_OFS_FUNCTION] = MBF_PRELIMINARY;
  out[4] = static_cast<uint8_t>(reserved & 0xFF);
  out[5] = static_cast<uint8_t>(reserved >> 8);
  set_crc16(out, 6);
  return MB_WRITE_ANSWER_SIZE;
}

uint8_t mb_frame_read(uint8_t* out, uint8_t n, bool preliminary) {
  out[MB_OFS_FUNCTION] = preliminary ? MBF_PRELIMINARY : MBF_READ;
  out[MB_OFS_READ_SIZE] = n;
  set_crc16(out, static_cast<uint8_t>(MB_OFS_READ_DATA + n));
  return static_cast<uint8_t>(n + MB_OFS_READ_DATA + MB_CRC_SIZE);
}

uint8_t mb_frame_sent_notice(uint8_t* out, uint8_t address) {
  out[0] = address;
  out[1] = MBF_PRELIMINARY;
  for (int i = 2; i < 6; i++) out[i] = 0;
  set_crc16(out, 6);
  return MB_WRITE_ANSWER_SIZE;
}
