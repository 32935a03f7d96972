// Data of the register pages the host reads from or writes to a device: the host
// protocol fills the write side and reads the read side, the device radio protocol does
// the reverse. Every writer bounds its copy by the sizes named here.
#pragma once

#include <cstdint>

constexpr uint8_t BUF_DEBUG_REGS = 8;
constexpr uint8_t BUF_CC1101_READ_REGS = 48;
constexpr uint8_t BUF_CC1101_WRITE_DATA = 36;
constexpr uint8_t BUF_MISC_DATA = 100;
constexpr uint8_t BUF_FWUPD_FLASH_PART = 32;
constexpr uint8_t BUF_SCAN_CHANS = 32;
constexpr uint8_t BUF_IMU_PARAMS = 26;
constexpr uint8_t BUF_US_AMPL_SELFCAL_STATE = 34;
constexpr uint8_t BUF_US_AMPL_SELFCAL_CMD = 4;
constexpr uint8_t BUF_US_PARAMS = 46;
constexpr uint8_t BUF_CTRL_PARAMS = 16;
constexpr uint8_t BUF_SELFCTRL_PARAMS = 9;
constexpr uint8_t BUF_ZONES_ITEM = 37;
constexpr uint8_t BUF_ROBOT_CONTROL = 32;
constexpr uint8_t BUF_FILE_LINE = 128;

// Bit 7 of a buffered size: read the page once more with parameter 1.
constexpr uint8_t BUF_DSIZE_REREAD_FLAG = 0x80;
// The control-parameter byte set to 1 at start-up.
constexpr uint8_t BUF_CTRL_INIT_BYTE = 8;
// Stage byte of the oscillogram packets before the first one arrived.
constexpr uint8_t BUF_SCAN8_STAGE_NONE = 255;

struct DeviceFileItem {
  uint8_t address = 0;
  uint16_t file_index = 0;
  uint16_t line_index = 0;
  uint8_t line_payload[BUF_FILE_LINE] = {};
  uint8_t line_size = 0;  // bytes of line_payload a write sends
};

struct tgeneral_devices_buffered_rw_data {
  int16_t gyro_axis_x = 0;
  int16_t gyro_axis_y = 0;
  int16_t gyro_axis_z = 0;
  float float_read_debug_regs[BUF_DEBUG_REGS] = {};
  int16_t int16_read_debug_regs[BUF_DEBUG_REGS] = {};
  float float_write_debug_regs[BUF_DEBUG_REGS] = {};
  int16_t int16_write_debug_regs[BUF_DEBUG_REGS] = {};
  uint8_t r_cc1101_regs[BUF_CC1101_READ_REGS] = {};
  uint8_t w_cc1101_data[BUF_CC1101_WRITE_DATA] = {};
  uint8_t w_cc1101_datasize = 0;
  uint8_t w_sleep_mode = 0;
  uint8_t w_misc_cmd = 0;
  uint8_t w_misc_data_buf100[BUF_MISC_DATA] = {};
  uint8_t w_misc_data_size = 0;
  uint32_t w_fwupd_flash_adr = 0;
  uint32_t w_fwupd_flash_ofs = 0;
  uint8_t w_fwupd_flash_part[BUF_FWUPD_FLASH_PART] = {};
  uint8_t r_scan8_stage = 0;
  uint8_t r_scan_chans_buf[BUF_SCAN_CHANS] = {};
  uint8_t rw_imu_params26[BUF_IMU_PARAMS] = {};
  uint8_t r_us_ampl_selfcal_state[BUF_US_AMPL_SELFCAL_STATE] = {};
  uint8_t w_us_ampl_selfcal_cmd[BUF_US_AMPL_SELFCAL_CMD] = {};
  uint8_t w_usound_histogram_mode_code = 0;
  int16_t rw_us_rx_shift = 0;
  uint8_t rw_us_arr[BUF_US_PARAMS] = {};
  uint8_t rw_us_dsize_f = 0;
  uint8_t us_arr_address = 0;
  uint8_t rw_ctrl_arr2[BUF_CTRL_PARAMS] = {};
  uint8_t rw_ctrl_dsize_f = 0;
  uint8_t ctrl_arr_address = 0;
  uint8_t rw_selfctrl_arr[BUF_SELFCTRL_PARAMS] = {};
  uint8_t selfctrl_arr_address = 0;
  uint8_t w_zones_item[BUF_ZONES_ITEM] = {};
  uint8_t rw_robot_control_buf[BUF_ROBOT_CONTROL] = {};
  uint8_t rw_robot_control_size = 0;
  uint8_t rw_robot_control_addr = 0;
  uint8_t r_robot_control_page = 0;
  DeviceFileItem deviceFileItem;
};

extern tgeneral_devices_buffered_rw_data general_devices_buffered_rw_data;
tgeneral_devices_buffered_rw_data* get_general_devices_buffered_rw_data();

// Bounded writers: each copies at most the named size of its field and returns the
// number of bytes stored (the stored size field, where there is one, says the same).
uint8_t buffered_set_cc1101_write_data(const uint8_t* data, uint16_t size);
uint8_t buffered_set_misc_cmd(uint8_t cmd, const uint8_t* data, uint16_t size);
uint8_t buffered_set_fwupd_flash_part(uint32_t flashAdr, uint32_t flashOfs, const uint8_t* data, uint16_t size);
uint8_t buffered_set_cc1101_read_regs(const uint8_t* data, uint16_t size);
uint8_t buffered_set_scan_chans(const uint8_t* data, uint16_t size);
uint8_t buffered_set_imu_params(const uint8_t* data, uint16_t size);
uint8_t buffered_set_us_ampl_selfcal_state(const uint8_t* data, uint16_t size);
uint8_t buffered_set_us_ampl_selfcal_cmd(const uint8_t* data, uint16_t size);
// Ultrasound and control parameters keep bit 7 of the given size flags (re-read mark).
uint8_t buffered_set_us_params(uint8_t address, const uint8_t* data, uint16_t size, uint8_t flags);
uint8_t buffered_set_ctrl_params(uint8_t address, const uint8_t* data, uint16_t size, uint8_t flags);
uint8_t buffered_set_selfctrl_params(uint8_t address, const uint8_t* data, uint16_t size);
uint8_t buffered_set_zones_item(const uint8_t* data, uint16_t size);
uint8_t buffered_set_robot_control(uint8_t address, const uint8_t* data, uint16_t size);
uint8_t buffered_set_file_line(uint8_t address, uint16_t fileIndex, uint16_t lineIndex, const uint8_t* data,
                               uint16_t size);
// Size bytes without the re-read mark, never above their buffers.
uint8_t buffered_us_params_size();
uint8_t buffered_ctrl_params_size();
