/*
 * Keeps one global record of register-page data and fills it through bounded setters. A setter
 * clips its input to the destination array by way of copyInto and copyBounded, stores the address,
 * index or size that belongs to it, and returns the bytes stored. Bytes beyond that count keep
 * their earlier values, so a reader needs the count as well as the array. For ultrasound and
 * control parameters the stored size also carries the re-read mark, which the two size getters
 * remove again.
 */
#include "router/devices_buffered_data.h"

#include <cstring>

tgeneral_devices_buffered_rw_data general_devices_buffered_rw_data;

tgeneral_devices_buffered_rw_data* get_general_devices_buffered_rw_data() { return &general_devices_buffered_rw_data; }

namespace {

tgeneral_devices_buffered_rw_data& buf() { return general_devices_buffered_rw_data; }

// Copies at most capacity bytes (none from a null source) and returns the count.
uint8_t copyBounded(uint8_t* dst, uint8_t capacity, const uint8_t* src, uint16_t size) {
  // The comparison comes before the narrowing cast: size 300 into 100 bytes gives 100, whereas
  // casting first would turn 300 into 44.
  const uint8_t n = static_cast<uint8_t>(size < capacity ? size : capacity);
  if (src && n) std::memcpy(dst, src, n);
  return src ? n : 0;
}

// N is deduced from the array itself, so the limit follows the field's declaration, and a plain
// pointer does not compile.
template <size_t N>
uint8_t copyInto(uint8_t (&dst)[N], const uint8_t* src, uint16_t size) {
  static_assert(N <= 255, "buffered fields fit an 8-bit size");
  return copyBounded(dst, static_cast<uint8_t>(N), src, size);
}

// Takes over bit 7 of flags only: a count of 46 with flags 0x80 gives 0xAE, with 0x7F it stays 46.
// The count must be below 128, which the 46-byte and 16-byte arrays ensure.
uint8_t withRereadFlag(uint8_t n, uint8_t flags) { return static_cast<uint8_t>(n | (flags & BUF_DSIZE_REREAD_FLAG)); }

// The cap covers size fields written without a setter, since the record is public: 0xAE gives 46,
// while 0xFF gives 127 and is then cut to the capacity.
uint8_t sizeWithoutFlag(uint8_t sizeField, uint8_t capacity) {
  const uint8_t n = sizeField & static_cast<uint8_t>(~BUF_DSIZE_REREAD_FLAG);
  return n < capacity ? n : capacity;
}

}  // namespace

uint8_t buffered_set_cc1101_write_data(const uint8_t* data, uint16_t size) {
  buf().w_cc1101_datasize = copyInto(buf().w_cc1101_data, data, size);
  return buf().w_cc1101_datasize;
}

uint8_t buffered_set_misc_cmd(uint8_t cmd, const uint8_t* data, uint16_t size) {
  buf().w_misc_cmd = cmd;
  // Empty or null data stores size 0, so a command without data does not inherit the length of the
  // one before.
  buf().w_misc_data_size = copyInto(buf().w_misc_data_buf100, data, size);
  return buf().w_misc_data_size;
}

uint8_t buffered_set_fwupd_flash_part(uint32_t flashAdr, uint32_t flashOfs, const uint8_t* data, uint16_t size) {
  buf().w_fwupd_flash_adr = flashAdr;
  buf().w_fwupd_flash_ofs = flashOfs;
  // This part has no size field in the record; the return value alone tells how many of the 32
  // bytes are new.
  return copyInto(buf().w_fwupd_flash_part, data, size);
}

uint8_t buffered_set_cc1101_read_regs(const uint8_t* data, uint16_t size) {
  return copyInto(buf().r_cc1101_regs, data, size);
}

uint8_t buffered_set_scan_chans(const uint8_t* data, uint16_t size) {
  return copyInto(buf().r_scan_chans_buf, data, size);
}

uint8_t buffered_set_imu_params(const uint8_t* data, uint16_t size) {
  return copyInto(buf().rw_imu_params26, data, size);
}

uint8_t buffered_set_us_ampl_selfcal_state(const uint8_t* data, uint16_t size) {
  return copyInto(buf().r_us_ampl_selfcal_state, data, size);
}

uint8_t buffered_set_us_ampl_selfcal_cmd(const uint8_t* data, uint16_t size) {
  return copyInto(buf().w_us_ampl_selfcal_cmd, data, size);
}

uint8_t buffered_set_us_params(uint8_t address, const uint8_t* data, uint16_t size, uint8_t flags) {
  const uint8_t n = copyInto(buf().rw_us_arr, data, size);
  buf().rw_us_dsize_f = withRereadFlag(n, flags);
  buf().us_arr_address = address;
  return n;
}

uint8_t buffered_set_ctrl_params(uint8_t address, const uint8_t* data, uint16_t size, uint8_t flags) {
  const uint8_t n = copyInto(buf().rw_ctrl_arr2, data, size);
  buf().rw_ctrl_dsize_f = withRereadFlag(n, flags);
  buf().ctrl_arr_address = address;
  return n;
}

uint8_t buffered_set_selfctrl_params(uint8_t address, const uint8_t* data, uint16_t size) {
  buf().selfctrl_arr_address = address;
  return copyInto(buf().rw_selfctrl_arr, data, size);
}

uint8_t buffered_set_zones_item(const uint8_t* data, uint16_t size) { return copyInto(buf().w_zones_item, data, size); }

uint8_t buffered_set_robot_control(uint8_t address, const uint8_t* data, uint16_t size) {
  buf().rw_robot_control_addr = address;
  buf().rw_robot_control_size = copyInto(buf().rw_robot_control_buf, data, size);
  return buf().rw_robot_control_size;
}

uint8_t buffered_set_file_line(uint8_t address, uint16_t fileIndex, uint16_t lineIndex, const uint8_t* data,
                               uint16_t size) {
  DeviceFileItem& item = buf().deviceFileItem;
  item.address = address;
  item.file_index = fileIndex;
  item.line_index = lineIndex;
  // A line shorter than the last one leaves old bytes behind it in line_payload, so line_size
  // marks where the valid part ends.
  item.line_size = copyInto(item.line_payload, data, size);
  return item.line_size;
}

uint8_t buffered_us_params_size() { return sizeWithoutFlag(buf().rw_us_dsize_f, BUF_US_PARAMS); }

uint8_t buffered_ctrl_params_size() { return sizeWithoutFlag(buf().rw_ctrl_dsize_f, BUF_CTRL_PARAMS); }
