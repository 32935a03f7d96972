// Frames of the host request protocol: pure functions over bytes, apart from the
// roads that carry them. Multi-byte fields are little-endian; every frame ends in a
// CRC-16/MODBUS, low byte first.
#pragma once

#include <cstdint>

// Function codes.
enum : uint8_t {
  MBF_READ = 3,
  MBF_WRITE = 16,
  MBF_WRITE_NO_REPLY = 17,
  MBF_USER_DEVICE = 73,
  MBF_PRELIMINARY = 0x7F,  // in place of the function byte of an answer sent ahead
  MBF_ERROR_FLAG = 0x80,
};

// Error codes of an error answer.
enum : uint8_t {
  MBE_UNKNOWN_FUNCTION = 1,
  MBE_UNKNOWN_CODE = 2,
  MBE_REFUSED = 3,
  MBE_BUSY = 6,
};

// Request layout.
constexpr uint8_t MB_ADDRESS_MODEM = 255;
constexpr uint8_t MB_OFS_ADDRESS = 0;
constexpr uint8_t MB_OFS_FUNCTION = 1;
constexpr uint8_t MB_OFS_CODE = 2;
constexpr uint8_t MB_OFS_MODE = 4;
constexpr uint8_t MB_OFS_OPTION = 5;
constexpr uint8_t MB_OFS_WRITE_SIZE = 6;
constexpr uint8_t MB_OFS_WRITE_DATA = 7;
constexpr uint8_t MB_OFS_USER_SIZE = 4;  // function 73: data size, data from byte 5
constexpr uint8_t MB_OFS_USER_DATA = 5;
constexpr uint8_t MB_MIN_REQUEST = 8;    // bytes 0-5 and the CRC

// Answer layout.
constexpr uint8_t MB_OFS_READ_SIZE = 2;
constexpr uint8_t MB_OFS_READ_DATA = 3;
constexpr uint8_t MB_ERROR_ANSWER_SIZE = 5;
constexpr uint8_t MB_WRITE_ANSWER_SIZE = 8;
constexpr uint8_t MB_CRC_SIZE = 2;

enum class MbFrameLength : uint8_t { ok, tooShort, badLength };

// The CRC computed over all bytes, its own two included, is zero.
bool mb_frame_crc_ok(const uint8_t* frame, uint16_t size);
// Checks the size of a CRC-checked request against its function's layout: too short to
// hold its fields, or a data length that disagrees with the size.
MbFrameLength mb_frame_check_length(const uint8_t* frame, uint8_t size);
uint16_t mb_frame_code(const uint8_t* frame);

// Builders over out (which holds at least the answer size): each returns the size.
// The error answer keeps the request's function byte (17 stays 17) with bit 7 set.
uint8_t mb_frame_error(uint8_t* out, uint8_t address, uint8_t function, uint8_t code);
// The write acknowledgement: out[0..3] already echo the request; bytes 4-5 get reserved.
uint8_t mb_frame_write_ack(uint8_t* out, uint16_t reserved, bool preliminary);
// The read answer: the n data bytes are already at out[3].
uint8_t mb_frame_read(uint8_t* out, uint8_t n, bool preliminary);
// A write without reply has gone on air.
uint8_t mb_frame_sent_notice(uint8_t* out, uint8_t address);
